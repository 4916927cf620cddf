/*
 * Turns what a scan's journal holds about broken anchors and soft 404s into findings, and
 * describes the two report sheets that show them. The read functions pull records out of the
 * journal through callbacks and return owned lists. The sheet functions don't touch the journal:
 * their row callbacks read the findings handed to them at writing time, so those lists must have
 * been stored there before.
 */
#include "journal/check_sheets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "journal/scan_journal.h"

namespace pelmox {

AnchorFindings read_anchor_findings(ScanJournal& journal, const ScanFindings& findings)
{
    // The keys view the texts in `findings.results`, which must stay unchanged while this map is
    // used. A repeated URL keeps its first row, as emplace doesn't overwrite.
    std::unordered_map<std::string_view, std::size_t> rows;  // a URL's row in the sheet URLs
    for (std::size_t i = 0; i < findings.results.size(); ++i) rows.emplace(findings.results[i].url, i);
    struct Ranked {
        std::size_t row;
        BrokenAnchor anchor;
    };
    std::vector<Ranked> broken;
    AnchorFindings anchors;
    journal.read_anchors([&](const JournalAnchor& anchor) {
        // Any verdict but missing is only counted, so it never gets a row.
        if (anchor.verdict != AnchorVerdict::missing) {
            ++anchors.not_checked;
            return;
        }
        const auto row = rows.find(anchor.target);
        // A target without a row ranks behind the listed ones: with three distinct URLs in rows 0
        // to 2, it gets 3.
        broken.push_back({row == rows.end() ? rows.size() : row->second,
                          {std::string(anchor.target), std::string(anchor.fragment), std::string(anchor.page)}});
    });
    // Kept in the order the pages with the links were recorded, which stays so for one
    // page linked.
    std::stable_sort(broken.begin(), broken.end(), [](const Ranked& a, const Ranked& b) { return a.row < b.row; });
    anchors.broken.reserve(broken.size());
    for (Ranked& ranked : broken) anchors.broken.push_back(std::move(ranked.anchor));
    return anchors;
}

std::vector<Soft404> read_soft_404s(ScanJournal& journal)
{
    std::vector<Soft404> pages;
    journal.read_soft_404s(
        [&](std::string_view url, std::string_view why) { pages.push_back({std::string(url), std::string(why)}); });
    return pages;
}

OptionalSheet anchors_sheet()
{
    return {kAnchorsSheet,
            [](const ScanFindings& written, const SheetRowSink& add) {
                // Unset findings add no rows.
                if (!written.anchors) return;
                for (const BrokenAnchor& anchor : written.anchors->broken) {
                    const std::array<SheetCell, 3> row{std::string_view(anchor.url), std::string_view(anchor.fragment),
                                                       std::string_view(anchor.page)};
                    add(row);
                }
            },
            {"URL", "Fragment", "Found on"},
            SheetRows::faults,
            true};
}

OptionalSheet soft_404_sheet()
{
    return {kSoft404Sheet,
            [](const ScanFindings& written, const SheetRowSink& add) {
                if (!written.soft_404s) return;
                for (const Soft404& page : *written.soft_404s) {
                    // The cells follow the order of the headings below and view texts owned by
                    // `written`.
                    const std::array<SheetCell, 2> row{std::string_view(page.url), std::string_view(page.why)};
                    add(row);
                }
            },
            {"URL", "Why"},
            // Each is an issue of its page too, which the reports count as such.
            SheetRows::listing,
            true};
}

}  // namespace pelmox
