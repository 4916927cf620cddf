#pragma once
// Plain records that cross the crawl engine, the window and the report.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelmox {

// The probe's answer: the final HTTP status code as the server sent it,
// or the text "ERR" when no response could be obtained.
using StatusValue = std::variant<int, std::string>;

inline const std::string kStatusError = "ERR";
// Between the subject and the message of "[ERROR]" lines and after "EXCEL SAVED".
inline constexpr const char* kLogArrow = " \u2192 ";
inline const std::string kSeverityHigh = "HIGH";

// The status as it appears in a log line: the code in decimal, or "ERR".
[[nodiscard]] inline std::string status_text(const StatusValue& status)
{
    if (const int* code = std::get_if<int>(&status)) return std::to_string(*code);
    return std::get<std::string>(status);
}

// Whether a status counts as broken: ERR, or 400 and above.
[[nodiscard]] inline bool is_broken(const StatusValue& status)
{
    const int* code = std::get_if<int>(&status);
    return code == nullptr || *code >= 400;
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

struct ScanFindings;

// One cell of a sheet: a whole number, or a text.
using SheetCell = std::variant<int, std::string_view>;
// Takes one row of a sheet, its cells from column A rightwards.
using SheetRowSink = std::function<void(std::span<const SheetCell>)>;

// What the rows of an optional sheet are, for the reports that read more into them than
// cells (the JUnit report).
enum class SheetRows : std::uint8_t {
    // Rows to list, nothing more.
    listing,
    // One check a row: column A what was checked, B its status (a number, or the text
    // "ERR"; broken as is_broken() says), any further columns details of it.
    checks,
    // Where broken addresses of the other sheets were found: column A such an address,
    // C a page that links to it; the rows of one address together.
    found_on,
    // One fault a row: column A what is at fault, any further columns details of it.
    faults,
};

// A sheet that the report adds after its four (and after "Found on" and "Skipped" when
// `after_skipped`). `write_rows` hands the sheet's rows, in
// order, to the sink, given the findings being written; what it throws fails the report.
// Every report writer calls it once, so it must give the same rows each time.
struct OptionalSheet {
    std::string name;
    std::function<void(const ScanFindings&, const SheetRowSink&)> write_rows;
    // The columns' names, from A on, for the reports that name them (JSON).
    std::vector<std::string> columns{};
    SheetRows rows = SheetRows::listing;
    // Written after the sheet "Skipped" rather than before it: the sheets of the checks
    // an option adds (Anchors, Soft 404s), which come last before "Summary".
    bool after_skipped = false;
};

// A link to a page of the site whose fragment names no element of that page as the
// browser rendered it.
struct BrokenAnchor {
    std::string url;       // the page linked, as in the sheet URLs
    std::string fragment;  // as the link has it, without its '#'
    std::string page;      // the page the link is on
};

// What the check of the links' fragments found.
struct AnchorFindings {
    // Each (page linked, fragment, page the link is on) once, in the order of the pages
    // linked in the sheet URLs and, for one of them, of the pages the links are on.
    std::vector<BrokenAnchor> broken;
    // Links that were not checked, each (page linked, fragment, page the link is on)
    // once: a fragment that names no element (a script's route, a text fragment), or a
    // page linked that the scan did not visit, or whose page it could not read.
    std::size_t not_checked = 0;
};

// A visited page that is the site's page for addresses that do not exist.
struct Soft404 {
    std::string url;
    std::string why;
};

// Why an option kept a URL of the site from being visited.
enum class SkipReason : std::uint8_t { robots, excluded, not_included, max_urls, max_depth };

// The reason as the log and the report give it.
[[nodiscard]] inline const char* skip_reason_text(SkipReason reason)
{
    switch (reason) {
    case SkipReason::robots: return "robots.txt";
    case SkipReason::excluded: return "excluded";
    case SkipReason::not_included: return "not included";
    case SkipReason::max_urls: return "max URLs";
    case SkipReason::max_depth: return "max depth";
    }
    return "";
}

struct SkippedUrl {
    std::string url;
    SkipReason reason = SkipReason::robots;
};

// What a page's subresource is, from what the browser fetched it for.
enum class ResourceKind : std::uint8_t { image, script, stylesheet, font, frame, fetch, other };

// The kind as the log and the report give it.
[[nodiscard]] inline const char* resource_kind_text(ResourceKind kind)
{
    switch (kind) {
    case ResourceKind::image: return "image";
    case ResourceKind::script: return "script";
    case ResourceKind::stylesheet: return "stylesheet";
    case ResourceKind::font: return "font";
    case ResourceKind::frame: return "frame/document";
    case ResourceKind::fetch: return "fetch/xhr";
    case ResourceKind::other: return "other";
    }
    return "";
}

// The status of an https page's request over http, whatever became of it; the browser's
// word follows in parentheses where it blocked the request or the request failed.
inline const std::string kMixedContent = "mixed content";

[[nodiscard]] inline bool is_mixed_content(const StatusValue& status)
{
    const std::string* text = std::get_if<std::string>(&status);
    return text != nullptr && text->starts_with(kMixedContent);
}

// A subresource that a page requested while it loaded and that failed, or that an https
// page asked for over http.
struct FailedResource {
    std::string page;  // the visited URL, as in the sheet URLs
    std::string url;   // as the page asked for it, before any redirect
    ResourceKind kind = ResourceKind::other;
    // The final HTTP status (400 and above), the browser's error text (net::ERR_...,
    // or "blocked: {reason}"), or kMixedContent and what followed.
    StatusValue status;
};

// What the sheet "Summary" says of the scan beside the figures it counts itself.
struct ScanSummary {
    std::string start_url;
    // When the scan (this run of it, for a resumed one) started and ended; none for a
    // report made from a journal, which keeps no times.
    std::optional<std::chrono::system_clock::time_point> started{};
    std::optional<std::chrono::system_clock::time_point> ended{};
    // URLs visited between the two, which for a resumed scan are fewer than its rows.
    std::size_t urls_visited = 0;
};

// What the page checks found, each count only when its option was given.
struct CheckCounts {
    // Failed subresources, and https pages' requests over http.
    std::optional<std::size_t> broken_resources{};
    std::optional<std::size_t> mixed_content{};
    // The links' fragments that are broken, and those not checked.
    std::optional<std::size_t> broken_anchors{};
    std::optional<std::size_t> anchors_not_checked{};
    // The pages that are the site's not-found page.
    std::optional<std::size_t> soft_404s{};
};

// What one finished scan found, as the report writes it.
struct ScanFindings {
    std::vector<UrlResult> results;
    std::vector<ScanIssue> issues;
    std::vector<std::string> external;  // in the order first found
    std::vector<std::string> files;
    // Further sheets, written after the four in this order.
    std::vector<OptionalSheet> optional_sheets{};
    // Each URL an option kept from being visited, once, in the order met; the sheet for
    // them exists only when such an option was given.
    std::vector<SkippedUrl> skipped{};
    bool skipped_sheet = false;
    // Whether the external links were checked; then each one's status, in the order of
    // `external` (as long as it): none for a link not probed, of another scheme than
    // http(s) or left when the scan stopped.
    bool external_checked = false;
    std::vector<std::optional<StatusValue>> external_status{};
    // Whether the pages' subresources were checked; then those that failed, by page in
    // the order of `results`, each (page, resource) once.
    bool resources_checked = false;
    std::vector<FailedResource> resources{};
    // With the fragments of the links checked, what that found (the sheet "Anchors").
    std::optional<AnchorFindings> anchors{};
    // With soft 404s looked for, the pages that are the site's not-found page.
    std::optional<std::vector<Soft404>> soft_404s{};
    // The sheet "Summary", after all the others, when present.
    std::optional<ScanSummary> summary{};
    // The scan's start address and times, for the reports that always give them (JSON,
    // JUnit), with or without the sheet.
    ScanSummary scan{};
};

}  // namespace pelmox
