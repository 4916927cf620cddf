#include "found_on.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "broken_url.h"
#include "scan_journal.h"

namespace pelmox {
namespace {

// Row numbers in the findings' results: a broken URL, and a page that links to it.
struct FoundOnPair {
    std::uint32_t target = 0;
    std::uint32_t page = 0;
};

[[nodiscard]] SheetCell status_cell(const StatusValue& status)
{
    if (const int* code = std::get_if<int>(&status)) return *code;
    return std::string_view(std::get<std::string>(status));
}

}  // namespace

OptionalSheet found_on_sheet(ScanJournal& journal, const ScanFindings& findings)
{
    std::unordered_map<std::string_view, std::uint32_t> broken;
    for_each_result(findings, [&](std::size_t row, bool is_broken) {
        if (is_broken) broken.emplace(findings.results[row].url, static_cast<std::uint32_t>(row));
    });

    auto pairs = std::make_shared<std::vector<FoundOnPair>>();
    if (!broken.empty()) {
        std::uint32_t page = 0;  // the result row of the visit being read
        std::vector<std::uint32_t> on_page;
        journal.read_visits(false, 0, [&](const JournalVisit& visit) {
            // A visit without a result row failed before its page was loaded: no links.
            if (!visit.status) return;
            on_page.clear();
            PackedLink link;
            for (LinkListReader links(visit.links); links.next(link);) {
                const auto found = broken.find(link.url);
                if (found != broken.end()) on_page.push_back(found->second);
            }
            std::sort(on_page.begin(), on_page.end());
            on_page.erase(std::unique(on_page.begin(), on_page.end()), on_page.end());
            for (const std::uint32_t target : on_page) pairs->push_back({target, page});
            ++page;
        });
        // Pages went in in visiting order, and stay so for each URL.
        std::stable_sort(pairs->begin(), pairs->end(),
                         [](const FoundOnPair& a, const FoundOnPair& b) { return a.target < b.target; });
    }

    return {kFoundOnSheet, [pairs](const ScanFindings& written, const SheetRowSink& add) {
                for (const FoundOnPair& pair : *pairs) {
                    const UrlResult& target = written.results.at(pair.target);
                    const std::array<SheetCell, 3> row{std::string_view(target.url), status_cell(target.status),
                                                       std::string_view(written.results.at(pair.page).url)};
                    add(row);
                }
            }};
}

}  // namespace pelmox
