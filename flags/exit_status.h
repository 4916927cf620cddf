#pragma once
// The exit statuses of both programs, for scripts and CI.

namespace pelmox {

inline constexpr int kExitClean = 0;         // the scan finished and found nothing broken
inline constexpr int kExitBroken = 1;        // an issue (a soft 404 among them), a status of ERR or
                                             // 400 and above, or a broken anchor
inline constexpr int kExitUsage = 2;         // bad usage or input; nothing was started
inline constexpr int kExitToolFailed = 3;    // the browser could not start, the start URL could
                                             // not be visited, or no report
inline constexpr int kExitInterrupted = 130; // stopped by Ctrl+C; the report was written

}  // namespace pelmox
