#pragma once
// The figures of the sheet "Summary", counted from the findings.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "types/scan_types.h"

namespace pelmox {

// Where a final status falls: its hundreds for 200 to 599 (in that order, so that a
// code's hundreds give its class), "Other" for any other code (below 200, or 600 and
// above: servers do send 999), and ERR for no response.
enum class StatusClass : std::size_t { success, redirection, client_error, server_error, other, no_response };
inline constexpr std::size_t kStatusClassCount = 6;

[[nodiscard]] StatusClass status_class(const StatusValue& status);

// The class as the sheet names it: "2xx", "3xx", "4xx", "5xx", "Other", "ERR".
[[nodiscard]] std::string_view status_class_name(StatusClass status_class);

// How many statuses fall in each class, indexed by StatusClass.
using StatusClassCounts = std::array<std::size_t, kStatusClassCount>;

struct SummaryFigures {
    // Seconds from start to end: none unless both times are known and the end is not
    // before the start (a clock set back meanwhile).
    std::optional<double> duration_seconds{};
    // URLs visited per second in the run the times are of: none without a duration above zero.
    std::optional<double> urls_per_second{};
    StatusClassCounts url_classes{};
    // The probed external links by class, and how many are broken (ERR, or 400 and
    // above): only when the external links were checked.
    std::optional<StatusClassCounts> external_classes{};
    std::optional<std::size_t> broken_external{};
    CheckCounts checks{};
    std::size_t urls = 0;
    std::size_t issues = 0;
    std::size_t external = 0;
    std::size_t files = 0;
    std::size_t skipped = 0;
};

[[nodiscard]] SummaryFigures summary_figures(const ScanFindings& findings, const ScanSummary& summary);

}  // namespace pelmox
