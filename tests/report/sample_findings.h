#pragma once
// Findings with every part the reports write: statuses of each kind, an issue, checked
// external links (one not probed), files, skipped URLs, a sheet of where broken URLs were
// found, and the scan's times.

#include <array>
#include <chrono>
#include <string>

#include "types/scan_types.h"

namespace pelmox::test {

inline constexpr const char* kSite = "https://site.test";

[[nodiscard]] inline ScanFindings sample_findings()
{
    const std::string site = kSite;
    ScanFindings f;
    f.results = {{site, 200}, {site + "/moved", 301}, {site + "/gone", 404},
                 {site + "/down", StatusValue(kStatusError)}, {site + "/crashed", 200}, {site + "/odd", 999}};
    f.issues = {{site + "/down", "net::ERR_CONNECTION_REFUSED"}, {site + "/crashed", "tab crashed"}};
    f.external = {"https://other.test/ok", "https://other.test/missing", "mailto:someone@site.test"};
    f.external_checked = true;
    f.external_status = {StatusValue(200), StatusValue(410), std::nullopt};
    f.files = {site + "/guide.pdf"};
    f.skipped = {{site + "/private", SkipReason::robots}, {site + "/deep", SkipReason::max_depth}};
    f.skipped_sheet = true;
    // As the journal's sheet gives them: the URLs' rows first, then the external ones'.
    f.optional_sheets.push_back(
        {"Found on",
         [site](const ScanFindings&, const SheetRowSink& add) {
             const std::string gone = site + "/gone", down = site + "/down", missing = "https://other.test/missing";
             const std::string home = site, moved = site + "/moved";
             const std::array<std::array<SheetCell, 3>, 4> rows{{{std::string_view(gone), 404, std::string_view(home)},
                                                                 {std::string_view(gone), 404, std::string_view(moved)},
                                                                 {std::string_view(down), "ERR", std::string_view(home)},
                                                                 {std::string_view(missing), 410, std::string_view(home)}}};
             for (const auto& row : rows) add(row);
         },
         {"URL", "Status", "Found on"},
         SheetRows::found_on});
    const auto started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'250));
    f.scan = {site + "/", started, started + std::chrono::milliseconds(3'000), 6};
    return f;
}

}  // namespace pelmox::test
