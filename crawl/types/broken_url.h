#pragma once
// Which URLs of a scan count as broken: those the exit status and the sheet "Found on"
// are about, the site's own and the checked external links.

#include <cstddef>
#include <optional>
#include <variant>

#include "types/scan_types.h"

namespace pelmox {

// Calls `each(index, issue)` for every result row of `findings`, in order, with the
// URL's issue or nullptr. Both lists are in visiting order, and every issue's URL has its
// result row.
template <class Each>
void for_each_result_issue(const ScanFindings& findings, Each each)
{
    auto issue = findings.issues.begin();
    for (std::size_t i = 0; i < findings.results.size(); ++i) {
        const UrlResult& result = findings.results[i];
        const bool has_issue = issue != findings.issues.end() && issue->url == result.url;
        each(i, has_issue ? &*issue : nullptr);
        if (has_issue) ++issue;
    }
}

// Calls `each(index, broken)` for every result row of `findings`, in order: broken when
// its status is, or when the URL has an issue.
template <class Each>
void for_each_result(const ScanFindings& findings, Each each)
{
    for_each_result_issue(findings, [&](std::size_t i, const ScanIssue* issue) {
        each(i, issue != nullptr || is_broken(findings.results[i].status));
    });
}

// URLs with an issue or a broken status.
[[nodiscard]] inline std::size_t count_broken(const ScanFindings& findings)
{
    std::size_t broken = 0;
    for_each_result(findings, [&broken](std::size_t, bool is_broken) { broken += is_broken ? 1 : 0; });
    return broken;
}

// Checked external links with a broken status.
[[nodiscard]] inline std::size_t count_broken_external(const ScanFindings& findings)
{
    std::size_t broken = 0;
    for (const std::optional<StatusValue>& status : findings.external_status)
        if (status && is_broken(*status)) ++broken;
    return broken;
}

// What the page checks found; a failed subresource and an https page's request over
// http are counted apart.
[[nodiscard]] inline CheckCounts count_checks(const ScanFindings& findings)
{
    CheckCounts counts;
    if (findings.resources_checked) {
        counts.broken_resources = 0;
        counts.mixed_content = 0;
        for (const FailedResource& resource : findings.resources)
            ++*(is_mixed_content(resource.status) ? counts.mixed_content : counts.broken_resources);
    }
    if (findings.anchors) {
        counts.broken_anchors = findings.anchors->broken.size();
        counts.anchors_not_checked = findings.anchors->not_checked;
    }
    if (findings.soft_404s) counts.soft_404s = findings.soft_404s->size();
    return counts;
}

}  // namespace pelmox
