// A scan whose list outgrows a sheet, end to end: one page with more external links than
// a sheet has rows, scanned through the stand-in driver with the scan kept in a journal,
// gives the External sheet and its continuation "External (2)".

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "collecting_observer.h"
#include "engine/scan_engine.h"
#include "local_server.h"
#include "report/spreadsheet_report.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

constexpr std::size_t kSheetRows = 1'048'576;

TEST(OverflowScan, ExternalLinksBeyondASheetGoOnInTheNextSheet)
{
    const test::DriverOnPath driver(FAKE_CHROMEDRIVER);
    std::string page = "<html><body>";
    page.reserve(40 * (kSheetRows + 10));
    for (std::size_t i = 0; i < kSheetRows + 5; ++i) page += "<a href=\"http://far.test/" + std::to_string(i) + "\">x</a>";
    page += "</body></html>";
    test::LocalServer site;
    test::serve_page(site.server(), "/", page);
    site.start();
    const std::string start = site.base_url() + "/";
    const test::TempDir folder;
    test::CollectingObserver observer;
    ScanOptions options;
    options.report_path = folder.path() / "scan.xlsx";
    options.journal = folder.path() / "scan.journal";

    ScanEngine engine(observer, write_workbook, options);
    ASSERT_TRUE(engine.start_scan(start));
    engine.crawl(start);
    ASSERT_TRUE(engine.state().issues.empty()) << engine.state().issues.at(0).message;

    const nlohmann::json expected = nlohmann::json::parse(R"json([
        {"name": "URLs", "rows": 1},
        {"name": "Issues", "rows": 0, "first": null, "last": null},
        {"name": "External", "rows": 1048576, "first": "http://far.test/0", "last": "http://far.test/1048575"},
        {"name": "External (2)", "rows": 5, "first": "http://far.test/1048576", "last": "http://far.test/1048580"},
        {"name": "Files", "rows": 0, "first": null, "last": null}])json");
    nlohmann::json sizes = test::read_sheet_sizes(options.report_path);
    ASSERT_EQ(sizes.size(), expected.size());
    sizes[0].erase("first");
    sizes[0].erase("last");
    EXPECT_EQ(sizes, expected);
}

}  // namespace
}  // namespace pelmox
