#pragma once
// pelmox-scan's command line, from the arguments to the exit status.

namespace pelmox {

// Exit statuses, for scripts and CI.
inline constexpr int kExitClean = 0;        // the scan finished and found nothing broken
inline constexpr int kExitBroken = 1;       // an issue, or a status of ERR or 400 and above
inline constexpr int kExitUsage = 2;        // bad usage or input; nothing was started
inline constexpr int kExitToolFailed = 3;   // the browser could not start, or no report

// Parses the command line, runs the scan and returns the exit status.
[[nodiscard]] int run_scan_command(int argc, char** argv);

}  // namespace pelmox
