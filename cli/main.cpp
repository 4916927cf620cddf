// pelmox-scan: one scan from the command line.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/leftover_sweeper.h"
#include "cli/scan_command.h"
#include "grid/session_keeper.h"

// Offers the arguments to the session keeper, then to the sweeper, and exits with the status of
// whichever returns one; otherwise runs the scan, turning an escaped std::exception into a stderr
// line and kExitToolFailed.
int main(int argc, char** argv)
{
    if (const auto keeper_status = pelmox::run_session_keeper_if_asked(argc, argv)) return *keeper_status;
    if (const auto sweeper_status = pelmox::run_sweeper_if_asked(argc, argv)) return *sweeper_status;
    try {
        return pelmox::run_scan_command(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelmox-scan: %s\n", e.what());
        return pelmox::kExitToolFailed;
    }
}
