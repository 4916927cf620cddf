#pragma once
// pelmox-scan's command line, from the arguments to the exit status.

#include "flags/exit_status.h"

namespace pelmox {

// Parses the command line, runs the scan and returns the exit status.
[[nodiscard]] int run_scan_command(int argc, char** argv);

}  // namespace pelmox
