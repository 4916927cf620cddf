#include "scan_flags.h"

#include <CLI/CLI.hpp>

#include "scan_options.h"

namespace pelmox {

void add_scan_flags(CLI::App&, ScanOptions&)
{
    // Each option of ScanOptions that a user may set gets its flag here.
}

}  // namespace pelmox
