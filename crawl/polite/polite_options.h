#pragma once
// The checks of the pace, robots.txt, scope and user-agent options.

#include "types/scan_options.h"

namespace pelmox {

// Throws OptionsError, naming the flag, for the first value that cannot be used.
void check_polite_options(const ScanOptions& options);

}  // namespace pelmox
