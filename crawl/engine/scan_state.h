#pragma once
// The collections of one scan: what it visited, what it found, and what is still to
// visit. They outlive the scan that filled them, until the next Start empties them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "types/scan_observer.h"
#include "types/scan_options.h"
#include "types/scan_types.h"
#include "url/url_store.h"

namespace pelmox {

struct ScanState {
    // The collections that grow with every link found keep their texts compactly.
    UrlSet visited;
    UrlQueue queue;  // the frontier
    std::vector<UrlResult> results;
    UrlSet external;  // in the order first found, which is the report's
    std::vector<std::string> files;
    std::vector<ScanIssue> issues;
    // URLs an option kept from being visited, each once, and why (same order).
    UrlSet skipped;
    std::vector<SkipReason> skip_reasons;
    // With external links checked: the status of each one probed, by its position in
    // `external`; shorter than it when the last ones are not probed yet.
    std::vector<std::optional<StatusValue>> external_status;
    // With subresources checked: those that failed, page by page in visiting order.
    std::vector<FailedResource> resources;
    // Entries taken from the frontier so far, by this scan and the runs it resumes.
    std::uint64_t frontier_taken = 0;

    // Empties everything; the new frontier keeps each entry's depth when `with_depths`.
    void reset(bool with_depths);
    // The sizes the counters line shows.
    [[nodiscard]] ScanCounts counts() const;
    // A copy of what was found, as the report writes it, so that a scan started while
    // this one's report is written cannot change the report. The sheet "Skipped" is
    // asked for when an option could skip URLs or some were; statuses of external links
    // are given when they were checked.
    [[nodiscard]] ScanFindings findings(const ScanOptions& options) const;
};

}  // namespace pelmox
