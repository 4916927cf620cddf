#include "scan_flags.h"

#include <CLI/CLI.hpp>

#include "polite_flags.h"
#include "scan_options.h"

namespace pelmox {

void add_scan_flags(CLI::App& app, ScanOptions& options)
{
    // Each option of ScanOptions that a user may set gets its flag here.
    add_polite_flags(app, options);
}

}  // namespace pelmox
