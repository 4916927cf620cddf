#pragma once
// Plain records that cross the crawl engine, the window and the report.

#include <string>
#include <variant>
#include <vector>

namespace pelmox {

// The probe's answer: the final HTTP status code as the server sent it,
// or the text "ERR" when no response could be obtained.
using StatusValue = std::variant<int, std::string>;

inline const std::string kStatusError = "ERR";
inline const std::string kSeverityHigh = "HIGH";

// The status as it appears in a log line: the code in decimal, or "ERR".
[[nodiscard]] inline std::string status_text(const StatusValue& status)
{
    if (const int* code = std::get_if<int>(&status)) return std::to_string(*code);
    return std::get<std::string>(status);
}

struct UrlResult {
    std::string url;
    StatusValue status;
};

struct ScanIssue {
    std::string url;
    std::string message;
    std::string severity = kSeverityHigh;
};

// What one finished scan found, as the report writes it.
struct ScanFindings {
    std::vector<UrlResult> results;
    std::vector<ScanIssue> issues;
    std::vector<std::string> external;
    std::vector<std::string> files;
};

}  // namespace pelmox
