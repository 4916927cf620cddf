/*
 * Empties the scan's collections for a new start, gives their sizes to the counters, and copies
 * them for the report with the lists that are matched by position kept in step.
 */
#include "engine/scan_state.h"

#include "polite/polite_rules.h"

namespace pelmox {

void ScanState::reset(bool with_depths)
{
    visited.clear();
    // Replaced rather than cleared, because whether depths are kept is given when the queue is
    // constructed.
    queue = UrlQueue(with_depths);
    results.clear();
    external.clear();
    files.clear();
    issues.clear();
    skipped.clear();
    skip_reasons.clear();
    external_status.clear();
    resources.clear();
    frontier_taken = 0;
}

ScanCounts ScanState::counts() const
{
    return {visited.size(), queue.size(), external.size(), files.size(), issues.size()};
}

ScanFindings ScanState::findings(const ScanOptions& options) const
{
    ScanFindings findings{results, issues, {external.begin(), external.end()}, files};
    findings.skipped.reserve(skip_reasons.size());
    for (std::size_t i = 0; i < skip_reasons.size(); ++i)
        findings.skipped.push_back({std::string(skipped.at(i)), skip_reasons[i]});
    findings.skipped_sheet = can_skip(options) || !skipped.empty();
    findings.external_checked = options.check_external;
    if (options.check_external) {
        findings.external_status = external_status;
        // External links not probed yet get an empty status: with 5 links and 3 statuses, the last
        // 2 become nullopt, so position i means the same link in both lists.
        findings.external_status.resize(findings.external.size());
    }
    findings.resources_checked = options.check_resources;
    if (options.check_resources) findings.resources = resources;
    return findings;
}

}  // namespace pelmox
