#include "scan_flags.h"

#include <CLI/CLI.hpp>

#include "scan_options.h"

namespace pelmox {

void add_scan_flags(CLI::App& app, ScanOptions& options)
{
    // Each option of ScanOptions that a user may set gets its flag here.
    app.add_option("--journal", options.journal,
                   "Keep the scan as it goes in a journal at this path (a new file), so that --resume can "
                   "continue it after a crash");
    app.add_option("--resume", options.resume,
                   "Continue the scan kept in this journal, and keep it there; the URL may be left out");
    app.add_flag("--found-on", options.found_on,
                 "Add the sheet \"Found on\": the pages that link to each broken URL");
}

}  // namespace pelmox
