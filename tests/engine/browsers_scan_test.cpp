// Several browsers for one scan: whatever their number, the report and the log are the
// one of one browser (but for the lines that follow the clock), the site's pace holds
// across browsers, and Stop lets the pages in progress end and be recorded. Real
// Chromium, on a site whose pages finish out of order.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "collecting_observer.h"
#include "engine/scan_engine.h"
#include "process_watch.h"
#include "report/spreadsheet_report.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "walk_site.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// The lines that follow the clock whatever the number of browsers: the browsers' start,
// the external links' probes (which run beside the pages) and the saved report's path.
bool follows_the_clock(const std::string& line)
{
    for (const char* prefix : {"Initializing browser...", "Browser ready.", "[BROWSERS] ", "[EXT ", "EXCEL SAVED"})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

Lines without_clock_lines(const Lines& lines)
{
    Lines kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                 [](const std::string& line) { return !follows_the_clock(line); });
    return kept;
}

// Every sheet's name and values, in order, the Summary's times (rows 2 to 5) left out.
Json sheets_without_times(const std::filesystem::path& report)
{
    const Json book = test::read_workbook(report);
    Json sheets = Json::array();
    for (const auto& sheet : book) {
        const std::string name = sheet["name"];
        Json values = test::sheet_values(book, name);
        if (name == "Summary")
            for (std::size_t row = 1; row <= 4 && row < values.size(); ++row) values[row] = nullptr;
        sheets.push_back({{"name", name}, {"values", values}});
    }
    return sheets;
}

const Json& sheet(const Json& sheets, const std::string& name)
{
    for (const auto& one : sheets)
        if (one["name"] == name) return one["values"];
    throw std::runtime_error("no sheet " + name);
}

class BrowsersScanTest : public ::testing::Test {
protected:
    struct Scan {
        test::CollectingObserver observer;
        std::filesystem::path report;
    };

    // The whole scan of the site with `browsers` browsers and the options every case shares.
    void scan(Scan& run, int browsers, ScanOptions options)
    {
        run.report = folder.path() / ("browsers-" + std::to_string(browsers) + ".xlsx");
        options.report_path = run.report;
        options.browsers = browsers;
        ScanEngine engine(run.observer, write_workbook, options);
        ASSERT_TRUE(engine.start_scan(site.start_url()));
        engine.crawl(site.start_url());
        ASSERT_EQ(run.observer.ends.size(), 1u);
        ASSERT_EQ(run.observer.ends[0].outcome, ScanEnd::Outcome::report_saved) << run.observer.ends[0].error;
    }

    test::WalkSite site;
    test::TempDir folder;
};

TEST_F(BrowsersScanTest, FourBrowsersGiveTheReportAndTheLogOfOne)
{
    ScanOptions options;
    options.check_external = true;
    options.found_on = true;
    options.summary = true;
    options.max_depth = 3;
    options.max_urls = 24;
    options.exclude = {"/p7"};

    Scan one, four;
    scan(one, 1, options);
    const std::size_t loaded_by_one = site.pages_loaded().size();
    scan(four, 4, options);

    const Json by_one = sheets_without_times(one.report);
    const Json by_four = sheets_without_times(four.report);
    ASSERT_EQ(by_one.size(), by_four.size());
    for (std::size_t i = 0; i < by_one.size(); ++i) EXPECT_EQ(by_four[i], by_one[i]) << "sheet " << by_one[i]["name"];
    EXPECT_EQ(sheet(by_one, "URLs").size(), 24u) << "--max-urls cut the walk in the middle of the frontier";
    EXPECT_FALSE(sheet(by_one, "Skipped").empty());
    EXPECT_FALSE(sheet(by_one, "Found on").empty());
    EXPECT_FALSE(sheet(by_one, "Issues").empty());

    EXPECT_EQ(without_clock_lines(four.observer.lines), without_clock_lines(one.observer.lines));
    EXPECT_NE(std::find(four.observer.lines.begin(), four.observer.lines.end(), "[BROWSERS] 4 of 4 running"),
              four.observer.lines.end());
    EXPECT_EQ(four.observer.ends[0].broken, one.observer.ends[0].broken);
    EXPECT_EQ(four.observer.ends[0].broken_external, one.observer.ends[0].broken_external);
    // Pages in progress count: no browser loaded a page beyond the limit.
    EXPECT_EQ(site.pages_loaded().size(), loaded_by_one);
    EXPECT_TRUE(test::running_drivers().empty());
}

TEST_F(BrowsersScanTest, TheDelayHoldsBetweenTheStartsOfAnyTwoPages)
{
    ScanOptions options;
    options.delay = 0.5;
    options.max_urls = 8;
    Scan run;
    scan(run, 3, options);

    std::vector<std::chrono::steady_clock::time_point> probes;
    for (const auto& request : site.requests())
        if (request.method == "HEAD") probes.push_back(request.at);
    ASSERT_EQ(probes.size(), 8u);
    for (std::size_t i = 1; i < probes.size(); ++i)
        // The scanner spaces the starts; a probe's request reaches the site a moment after.
        EXPECT_GE(probes[i] - probes[i - 1], 400ms) << "between the probes of pages " << i << " and " << i + 1;
}

TEST_F(BrowsersScanTest, StopLetsThePagesInProgressEndAndRecordsThem)
{
    ScanOptions options;
    options.report_path = folder.path() / "stopped.xlsx";
    options.browsers = 3;
    test::CollectingObserver observer;
    ScanEngine engine(observer, write_workbook, options);
    ASSERT_TRUE(engine.start_scan(site.start_url()));
    std::thread worker([&] { engine.crawl(site.start_url()); });

    // The start page first, then three pages at once, each held in its browser.
    ASSERT_TRUE(test::wait_until([&] { return site.pages_loaded().size() >= 1; }, 60s));
    site.hold_pages();
    ASSERT_TRUE(site.wait_until_holding(3, 60s));
    engine.stop_scan();
    site.release();
    worker.join();

    ASSERT_EQ(observer.ends.size(), 1u);
    EXPECT_TRUE(observer.ends[0].stopped);
    EXPECT_EQ(observer.ends[0].outcome, ScanEnd::Outcome::report_saved);
    const Json urls = test::sheet_values(test::read_workbook(options.report_path), "URLs");
    // The start page and the three in progress, in the frontier's order.
    EXPECT_EQ(urls, Json::array({Json::array({site.url(""), 200}), Json::array({site.url("/p1"), 200}),
                                 Json::array({site.url("/p2"), 200}), Json::array({site.url("/p3"), 200})}));
    EXPECT_TRUE(test::running_drivers().empty());
}

}  // namespace
}  // namespace pelmox
