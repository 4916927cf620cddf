#pragma once
// The checks of a scan's options as a whole, before anything starts.

#include "types/scan_options.h"

namespace pelmox {

// Throws OptionsError for the first value that cannot be used, so that a scan never
// starts with it: both front ends refuse the same values with the same message.
void check_scan_options(const ScanOptions& options);

}  // namespace pelmox
