#include "journal/found_on.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "journal/check_sheets.h"
#include "journal/scan_journal.h"
#include "types/broken_url.h"

namespace pelmox {
namespace {

// A broken URL, as a row of the findings' results or, past them, the position of an
// external link plus the count of results; and a page (a result row) that links to it.
struct FoundOnPair {
    std::uint32_t target = 0;
    std::uint32_t page = 0;
};

[[nodiscard]] SheetCell status_cell(const StatusValue& status)
{
    if (const int* code = std::get_if<int>(&status)) return *code;
    return std::string_view(std::get<std::string>(status));
}

// Adds each of the listed links that is broken to `targets`.
void find_broken(std::string_view list, const std::unordered_map<std::string_view, std::uint32_t>& broken,
                 std::vector<std::uint32_t>& targets)
{
    PackedLink link;
    for (LinkListReader links(list); links.next(link);) {
        const auto found = broken.find(link.url);
        if (found != broken.end()) targets.push_back(found->second);
    }
}

}  // namespace

OptionalSheet found_on_sheet(ScanJournal& journal, const ScanFindings& findings)
{
    const auto results = static_cast<std::uint32_t>(findings.results.size());
    std::unordered_map<std::string_view, std::uint32_t> broken;
    for_each_result(findings, [&](std::size_t row, bool is_broken) {
        if (is_broken) broken.emplace(findings.results[row].url, static_cast<std::uint32_t>(row));
    });
    std::unordered_map<std::string_view, std::uint32_t> broken_external;
    for (std::size_t i = 0; i < findings.external_status.size(); ++i) {
        const std::optional<StatusValue>& status = findings.external_status[i];
        if (status && is_broken(*status))
            broken_external.emplace(findings.external.at(i), results + static_cast<std::uint32_t>(i));
    }

    auto pairs = std::make_shared<std::vector<FoundOnPair>>();
    if (!broken.empty() || !broken_external.empty()) {
        std::uint32_t page = 0;  // the result row of the visit being read
        std::vector<std::uint32_t> on_page;
        journal.read_visits(!broken_external.empty(), 0, [&](const JournalVisit& visit) {
            // A visit without a result row failed before its page was loaded: no links.
            if (!visit.status) return;
            on_page.clear();
            find_broken(visit.links, broken, on_page);
            find_broken(visit.external, broken_external, on_page);
            std::sort(on_page.begin(), on_page.end());
            on_page.erase(std::unique(on_page.begin(), on_page.end()), on_page.end());
            for (const std::uint32_t target : on_page) pairs->push_back({target, page});
            ++page;
        });
        // Pages went in in visiting order, and stay so for each URL.
        std::stable_sort(pairs->begin(), pairs->end(),
                         [](const FoundOnPair& a, const FoundOnPair& b) { return a.target < b.target; });
    }

    // The failed resources, the rows of one address together in the order first met; its
    // pages stay in visiting order. A pair that a broken URL's rows give already (an
    // image that is also a link of its page) is not given again.
    std::set<std::pair<std::string_view, std::string_view>> given;
    for (const FoundOnPair& pair : *pairs)
        if (pair.target < results)
            given.emplace(findings.results[pair.target].url, findings.results[pair.page].url);
    auto resources = std::make_shared<std::vector<std::uint32_t>>();
    {
        std::unordered_map<std::string_view, std::uint32_t> group;  // address to the order first met
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // group, resource
        for (std::size_t i = 0; i < findings.resources.size(); ++i) {
            if (given.contains({findings.resources[i].url, findings.resources[i].page})) continue;
            const auto [at, added] = group.emplace(findings.resources[i].url, static_cast<std::uint32_t>(group.size()));
            rows.emplace_back(at->second, static_cast<std::uint32_t>(i));
        }
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        resources->reserve(rows.size());
        for (const auto& row : rows) resources->push_back(row.second);
    }

    return {kFoundOnSheet, [pairs, resources](const ScanFindings& written, const SheetRowSink& add) {
                const std::size_t results = written.results.size();
                for (const FoundOnPair& pair : *pairs) {
                    const std::string_view page = written.results.at(pair.page).url;
                    if (pair.target < results) {
                        const UrlResult& target = written.results[pair.target];
                        const std::array<SheetCell, 3> row{std::string_view(target.url), status_cell(target.status),
                                                           page};
                        add(row);
                    } else {
                        const std::size_t position = pair.target - results;
                        const std::array<SheetCell, 3> row{std::string_view(written.external.at(position)),
                                                           status_cell(*written.external_status.at(position)), page};
                        add(row);
                    }
                }
                for (const std::uint32_t i : *resources) {
                    const FailedResource& resource = written.resources.at(i);
                    const std::array<SheetCell, 3> row{std::string_view(resource.url), status_cell(resource.status),
                                                       std::string_view(resource.page)};
                    add(row);
                }
                // Then the broken anchors, each "page#fragment" by the page its link is on.
                if (!written.anchors) return;
                std::string target;
                for (const BrokenAnchor& anchor : written.anchors->broken) {
                    target.assign(anchor.url).append("#").append(anchor.fragment);
                    const std::array<SheetCell, 3> row{std::string_view(target), std::string_view(kMissingAnchorStatus),
                                                       std::string_view(anchor.page)};
                    add(row);
                }
            },
            {"URL", "Status", "Found on"},
            SheetRows::found_on};
}

}  // namespace pelmox
