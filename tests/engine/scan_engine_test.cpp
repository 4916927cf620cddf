// The scan engine on its own, with no window and no toolkit: an observer that keeps
// what it is told, the real probe, the real Chromium and the real report.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collecting_observer.h"
#include "engine/scan_engine.h"
#include "local_server.h"
#include "report/spreadsheet_report.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using Lines = std::vector<std::string>;
using Json = nlohmann::json;

// Two scans of a small local site are checked from both ends: what the observer gathered while
// they ran, and the workbook read back from disk. The fixture registers the pages and starts the
// server before each test body. Each test then builds its own engine, claims the scan with
// start_scan and runs it with crawl; the results are asserted as soon as crawl returns, with no
// waiting.
const std::string kArrow = " \u2192 ";

class ScanEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page("/", R"(<a href="/a">a</a> <a href="/gone">gone</a> <img src="/logo.png"> <a href="https://other.test/">o</a>)");
        // Neither link adds work: the home page is already visited, and "/a#top" is "/a" itself
        // once the fragment is dropped.
        page("/a", R"(<a href="/">home</a> <a href="/a#top">self</a>)");
        page("/gone", "<p>no such page</p>", 404);
        page("/logo.png", "not really a picture");
        site.start();
        base = site.base_url();
    }

    void page(const std::string& path, const std::string& html, int status = 200)
    {
        test::serve_page(site.server(), path, html, status);
    }

    test::LocalServer site;
    std::string base;
    test::TempDir folder;
    test::CollectingObserver observer;
};

TEST_F(ScanEngineTest, ScansASiteAndReportsThroughItsObserver)
{
    const std::filesystem::path report = folder.path() / "r.xlsx";
    ScanOptions options;
    options.report_path = report;
    ScanEngine engine(observer, write_workbook, options);
    ASSERT_TRUE(engine.start_scan(base + "/"));
    EXPECT_FALSE(engine.start_scan(base + "/a")) << "a second Start while one runs is ignored";
    engine.crawl(base + "/");

    // The start address is passed with a trailing slash but logged without it. The picture gets
    // two lines, its status and its file entry; the external link gets none.
    const Lines expected{"Initializing browser...",
                         "Browser ready.",
                         "[200] " + base,
                         "[200] " + base + "/a",
                         "[404] " + base + "/gone",
                         "[200] " + base + "/logo.png",
                         "[FILE] " + base + "/logo.png",
                         "EXCEL SAVED" + kArrow + report.string()};
    EXPECT_EQ(observer.lines, expected);
    ASSERT_EQ(observer.counters.size(), 4u);
    // The 404 is not an issue here: it shows up in the end record's broken count instead.
    EXPECT_EQ(observer.counters.back(), "URLs: 4 | External: 1 | Files: 1 | Issues: 0");
    // One size for each address visited: the home page leaves /a, /gone and /logo.png waiting (3),
    // and each later visit takes one away without adding any.
    EXPECT_EQ(observer.frontier_sizes, (std::vector<std::size_t>{3, 2, 1, 0})) << "visited pages are not queued again";
    EXPECT_TRUE(observer.boxes.empty());

    ASSERT_EQ(observer.ends.size(), 1u);
    const ScanEnd& end = observer.ends[0];
    EXPECT_EQ(end.outcome, ScanEnd::Outcome::report_saved);
    EXPECT_EQ(end.report, report);
    EXPECT_FALSE(end.stopped);
    EXPECT_EQ(end.broken, 1u);
    EXPECT_FALSE(engine.scanning);

    const Json book = test::read_workbook(report);
    EXPECT_EQ(test::sheet_values(book, "URLs"),
              Json::array({Json::array({base, 200}), Json::array({base + "/a", 200}),
                           Json::array({base + "/gone", 404}), Json::array({base + "/logo.png", 200})}));
    EXPECT_EQ(test::sheet_values(book, "External"), Json::array({Json::array({"https://other.test"})}));
}

TEST_F(ScanEngineTest, AStopBeforeTheFirstUrlStillWritesAnEmptyReport)
{
    const std::filesystem::path report = folder.path() / "r.xlsx";
    ScanOptions options;
    options.report_path = report;
    ScanEngine engine(observer, write_workbook, options);
    ASSERT_TRUE(engine.start_scan(base));
    // The stop falls between start_scan and crawl, so crawl must not clear it when it begins.
    // "Scan stopped." is therefore the first line, ahead of the browser's start.
    engine.stop_scan();
    engine.crawl(base);

    EXPECT_EQ(observer.lines, (Lines{"Scan stopped.", "Initializing browser...", "Browser ready.",
                                     "EXCEL SAVED" + kArrow + report.string()}));
    EXPECT_TRUE(observer.counters.empty());
    ASSERT_EQ(observer.ends.size(), 1u);
    EXPECT_TRUE(observer.ends[0].stopped);
    EXPECT_EQ(observer.ends[0].broken, 0u);
    EXPECT_TRUE(test::sheet_values(test::read_workbook(report), "URLs").empty());
}

}  // namespace
}  // namespace pelmox
