// Several browsers for one scan: whatever their number, the report and the log are the
// one of one browser (but for the lines that follow the clock), with --max-urls or
// --max-depth cutting the walk; the site's pace (--delay, Crawl-delay, Retry-After, the
// brake) holds across browsers; Stop lets the pages in progress end and be recorded; browsers
// that cannot start leave the scan to those that did; and a browser killed in the middle
// of a page is replaced, the page tried once more. Real Chromium, on a site whose pages
// finish out of order.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "collecting_observer.h"
#include "engine/scan_engine.h"
#include "process_watch.h"
#include "report/spreadsheet_report.h"
#include "files.h"
#include "limited_driver.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "walk_site.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;
using WalkSiteRequest = test::WalkSite::Request;

// The lines that follow the clock whatever the number of browsers: the browsers' start,
// the external links' probes (which run beside the pages) and the saved report's path.
bool follows_the_clock(const std::string& line)
{
    for (const char* prefix : {"Initializing browser...", "Browser ready.", "[BROWSERS] ", "[EXT ", "EXCEL SAVED"})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

bool tells_lost_session(const std::string& line) { return line.rfind("Browser session lost (", 0) == 0; }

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

// The limits that cut the walk while the frontier still holds entries: in the frontier's
// order (breadth first) a depth cut leaves nothing for --max-urls to cut, so each has a scan.
struct CutCase {
    const char* name;
    std::optional<long long> max_urls;
    std::optional<long long> max_depth;
    std::set<std::string> reasons;  // of the sheet Skipped
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class ReportOfOneTest : public BrowsersScanTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(ReportOfOneTest, FourBrowsersGiveTheReportAndTheLogOfOne)
{
    const CutCase& cut = GetParam();
    ScanOptions options;
    options.check_external = true;
    options.found_on = true;
    options.summary = true;
    options.max_depth = cut.max_depth;
    options.max_urls = cut.max_urls;
    options.exclude = {"/p7"};

    Scan one, four;
    scan(one, 1, options);
    const std::size_t loaded_by_one = site.pages_loaded().size();
    const std::size_t requests_before = site.requests().size();
    const std::size_t answers_before = site.pages_answered().size();
    scan(four, 4, options);

    const Json by_one = sheets_without_times(one.report);
    const Json by_four = sheets_without_times(four.report);
    ASSERT_EQ(by_one.size(), by_four.size());
    for (std::size_t i = 0; i < by_one.size(); ++i) EXPECT_EQ(by_four[i], by_one[i]) << "sheet " << by_one[i]["name"];
    if (cut.max_urls) {
        EXPECT_EQ(sheet(by_one, "URLs").size(), static_cast<std::size_t>(*cut.max_urls))
            << "--max-urls cut the walk in the middle of the frontier";
    }
    std::set<std::string> reasons;
    for (const auto& row : sheet(by_one, "Skipped")) reasons.insert(row.at(1).get<std::string>());
    EXPECT_EQ(reasons, cut.reasons);
    EXPECT_FALSE(sheet(by_one, "Found on").empty());
    EXPECT_FALSE(sheet(by_one, "Issues").empty());
    EXPECT_FALSE(sheet(by_one, "Files").empty());
    EXPECT_NE(sheet(by_one, "URLs").dump().find(site.url("/made-by-script")), std::string::npos);
    EXPECT_NE(sheet(by_one, "External").dump().find("404"), std::string::npos) << "the broken external link probed";

    // The four browsers' pages did finish out of order: the site answered some page
    // before one that the scan had asked for earlier.
    std::vector<std::string> asked;
    const auto requests = site.requests();
    for (std::size_t i = requests_before; i < requests.size(); ++i)
        if (requests[i].method == "GET") asked.push_back(requests[i].path);
    const auto answered = site.pages_answered();
    const std::vector<std::string> answered_by_four(answered.begin() + static_cast<std::ptrdiff_t>(answers_before),
                                                    answered.end());
    EXPECT_NE(answered_by_four, asked) << "no page finished before one begun earlier";

    EXPECT_EQ(without_clock_lines(four.observer.lines), without_clock_lines(one.observer.lines));
    EXPECT_NE(std::find(four.observer.lines.begin(), four.observer.lines.end(), "[BROWSERS] 4 of 4 running"),
              four.observer.lines.end());
    EXPECT_EQ(four.observer.ends[0].broken, one.observer.ends[0].broken);
    EXPECT_EQ(four.observer.ends[0].broken_external, one.observer.ends[0].broken_external);
    // Pages in progress count: no browser loaded a page beyond the limit.
    EXPECT_EQ(site.pages_loaded().size(), loaded_by_one);
    EXPECT_TRUE(test::running_drivers().empty());
}

INSTANTIATE_TEST_SUITE_P(Cuts, ReportOfOneTest,
                         ::testing::Values(CutCase{"MaxUrls", 24, std::nullopt, {"excluded", "max URLs"}},
                                           CutCase{"MaxDepth", std::nullopt, 2, {"excluded", "max depth"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The site's pause, from --delay or from robots.txt's Crawl-delay, between page starts.
struct PaceCase {
    const char* name;
    double delay;
    std::string robots;
};

void PrintTo(const PaceCase& c, std::ostream* out) { *out << c.name; }

class SitePaceTest : public BrowsersScanTest, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(SitePaceTest, HoldsBetweenTheStartsOfAnyTwoPages)
{
    ScanOptions options;
    options.delay = GetParam().delay;
    options.robots = !GetParam().robots.empty();
    options.max_urls = 8;
    site.serve_robots(GetParam().robots);
    Scan run;
    scan(run, 3, options);

    std::vector<std::chrono::steady_clock::time_point> probes;
    for (const auto& request : site.requests())
        if (request.method == "HEAD") probes.push_back(request.at);
    ASSERT_EQ(probes.size(), 8u);
    for (std::size_t i = 1; i < probes.size(); ++i)
        // The scanner spaces the starts; a probe's request reaches the site a moment after.
        EXPECT_GE(probes[i] - probes[i - 1], 400ms) << "between the probes of pages " << i << " and " << i + 1;
    EXPECT_EQ(site.robots_requests(), options.robots ? 1u : 0u) << "robots.txt is read once for every browser";
}

INSTANTIATE_TEST_SUITE_P(Pauses, SitePaceTest,
                         ::testing::Values(PaceCase{"Delay", 0.5, ""},
                                           PaceCase{"CrawlDelay", 0, "User-agent: *\nCrawl-delay: 0.5\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A page whose probe is told to come back later (Retry-After) holds its own page and the
// site's next page start, whichever browser would take it.
TEST_F(BrowsersScanTest, RetryAfterHoldsTheSitesNextPageStart)
{
    ScanOptions options;
    options.honor_retry_after = true;
    options.max_urls = 10;
    site.answer_busy_once("/p3", 3);
    Scan run;
    scan(run, 3, options);

    const auto requests = site.requests();
    const auto busy = std::find_if(requests.begin(), requests.end(),
                                   [](const auto& r) { return r.method == "HEAD" && r.path == "/p3"; });
    ASSERT_NE(busy, requests.end());
    const auto again = std::find_if(busy + 1, requests.end(),
                                    [](const auto& r) { return r.method == "HEAD" && r.path == "/p3"; });
    ASSERT_NE(again, requests.end());
    EXPECT_GE(again->at - busy->at, 2900ms) << "the page waited for its Retry-After";
    // The pages begun before the site's answer reached the scan may send their probes a
    // moment after it; none begins later than that until the wait is over.
    for (auto r = busy + 1; r != again; ++r) {
        const auto after = r->at - busy->at;
        if (r->method == "HEAD") {
            EXPECT_TRUE(after < 1s || after >= 2900ms)
                << r->path << "'s probe went out while the site was to be left alone, "
                << std::chrono::duration_cast<std::chrono::milliseconds>(after).count() << " ms after";
        }
    }
    const Json urls = test::sheet_values(test::read_workbook(run.report), "URLs");
    EXPECT_NE(urls.dump().find("[\"" + site.url("/p3") + "\",200]"), std::string::npos) << urls.dump();
}

// A pulled brake (half of the latest pages answered 503) pauses every browser: no page
// starts within its pause of the page before, whichever browser takes it.
TEST_F(BrowsersScanTest, TheBrakePausesEveryBrowser)
{
    PoliteLimits limits;
    limits.retries = 0;
    limits.brake_window = 2;
    limits.brake_first_pause = Seconds(1.5);
    limits.brake_longest_pause = Seconds(1.5);
    ScanOptions options;
    options.polite = true;
    options.delay = 0.0;  // the brake alone spaces the pages
    options.max_urls = 10;
    options.report_path = folder.path() / "braked.xlsx";
    options.browsers = 3;
    site.answer_overloaded({"/p1", "/p2", "/p3", "/p4", "/p5", "/p6", "/p7", "/p8"});
    test::CollectingObserver observer;
    ScanEngine engine(observer, write_workbook, options, limits);
    ASSERT_TRUE(engine.start_scan(site.start_url()));
    engine.crawl(site.start_url());
    ASSERT_EQ(observer.ends.size(), 1u);

    // The pages whose start the brake held, by their lines: the brake's, then the page's.
    std::set<std::string> braked;
    const Lines& lines = observer.lines;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("[BRAKE] ", 0) == 0) braked.insert(lines[i + 1].substr(lines[i + 1].find(' ') + 1));
    ASSERT_GE(braked.size(), 2u) << ::testing::PrintToString(lines);
    std::vector<WalkSiteRequest> probes;
    for (const auto& request : site.requests())
        if (request.method == "HEAD") probes.push_back(request);
    for (std::size_t i = 1; i < probes.size(); ++i) {
        if (!braked.contains(site.url(probes[i].path))) continue;
        // A probe's request reaches the site a moment after its page starts.
        EXPECT_GE(probes[i].at - probes[i - 1].at, 1s) << probes[i].path << " began within the brake's pause";
    }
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

TEST_F(BrowsersScanTest, BrowsersThatCannotStartLeaveTheScanToThoseThatDid)
{
    ScanOptions options;
    options.found_on = true;
    options.max_urls = 14;
    Scan one, two_of_four;
    scan(one, 1, options);
    {
        const test::LimitedDriverStarts two_starts(2);
        scan(two_of_four, 4, options);
    }

    const Json expected = sheets_without_times(one.report);
    const Json actual = sheets_without_times(two_of_four.report);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "sheet " << expected[i]["name"];
    const Lines& lines = two_of_four.observer.lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "[BROWSERS] a browser did not start: chromedriver exited before it was ready"),
              2)
        << ::testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[BROWSERS] 2 of 4 running"), 1);
    EXPECT_EQ(without_clock_lines(lines), without_clock_lines(one.observer.lines));
    EXPECT_TRUE(test::running_drivers().empty());
}

TEST_F(BrowsersScanTest, WhenNoBrowserStartsTheScanFailsAsWithOne)
{
    const test::LimitedDriverStarts no_start(0);
    ScanOptions options;
    options.report_path = folder.path() / "never.xlsx";
    options.browsers = 3;
    test::CollectingObserver observer;
    ScanEngine engine(observer, write_workbook, options);
    ASSERT_TRUE(engine.start_scan(site.start_url()));
    engine.crawl(site.start_url());

    ASSERT_EQ(observer.ends.size(), 1u);
    EXPECT_EQ(observer.ends[0].outcome, ScanEnd::Outcome::browser_failed);
    EXPECT_EQ(observer.lines, (Lines{"Initializing browser...",
                                     "[FATAL] Driver init failed: chromedriver exited before it was ready"}));
    EXPECT_FALSE(std::filesystem::exists(options.report_path));
    EXPECT_TRUE(site.requests().empty()) << "no page was asked for";
    EXPECT_TRUE(test::running_drivers().empty());
}

// One browser of several killed while it loads a page: the browser is replaced (a new
// session on its driver when the driver lives, else a new driver), the page is tried
// once more, and the scan ends with the report of a scan that nothing interrupted. (A
// scan of one local browser keeps the one session it has: tests/faults.)
enum class Victim { driver_and_browser, browser_only };

struct CrashCase {
    const char* name;
    int browsers;
    Victim victim;
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class BrowserCrashTest : public BrowsersScanTest, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(BrowserCrashTest, TheBrowserIsReplacedAndTheReportIsTheUninterruptedOne)
{
    const CrashCase& crash = GetParam();
    ScanOptions options;
    options.found_on = true;
    options.max_urls = 14;
    Scan whole;
    scan(whole, 1, options);

    // What the drivers and browsers leave in the temporary folder is seen there.
    test::TempDir scratch{"pelmox-crash-"};
    test::ScopedEnv tmpdir{"TMPDIR", scratch.path().string()};
    Scan crashed;
    crashed.report = folder.path() / "crashed.xlsx";
    options.report_path = crashed.report;
    options.browsers = crash.browsers;
    ScanEngine engine(crashed.observer, write_workbook, options);
    ASSERT_TRUE(engine.start_scan(site.start_url()));
    std::thread worker([&] { engine.crawl(site.start_url()); });
    struct Join {
        std::thread& worker;
        test::WalkSite& site;
        ~Join()
        {
            site.release();
            if (worker.joinable()) worker.join();
        }
    } join{worker, site};

    // Every browser holds a page when one of them is killed, the start page loaded.
    const std::size_t before = site.requests().size();
    ASSERT_TRUE(test::wait_until(
        [&] {
            const auto requests = site.requests();
            return std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                               [](const auto& r) { return r.method == "GET" && r.path == "/"; });
        },
        60s));
    site.hold_pages();
    ASSERT_TRUE(site.wait_until_holding(static_cast<std::size_t>(crash.browsers), 60s))
        << ::testing::PrintToString(crashed.observer.lines);
    const std::vector<int> drivers = test::running_drivers();
    ASSERT_EQ(drivers.size(), static_cast<std::size_t>(crash.browsers));
    const int group = drivers[0];
    if (crash.victim == Victim::driver_and_browser) {
        ASSERT_EQ(::kill(-group, SIGKILL), 0);
    } else {
        for (const test::ProcessInfo& p : test::running_in_group(group))
            if (p.pid != group) ::kill(p.pid, SIGKILL);
    }
    site.release();
    worker.join();

    ASSERT_EQ(crashed.observer.ends.size(), 1u);
    ASSERT_EQ(crashed.observer.ends[0].outcome, ScanEnd::Outcome::report_saved) << crashed.observer.ends[0].error;
    EXPECT_FALSE(crashed.observer.ends[0].stopped);
    const Json expected = sheets_without_times(whole.report);
    const Json actual = sheets_without_times(crashed.report);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(actual[i], expected[i]) << "sheet " << expected[i]["name"];

    const Lines& lines = crashed.observer.lines;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), tells_lost_session), 1) << ::testing::PrintToString(lines);
    Lines kept = without_clock_lines(lines);
    kept.erase(std::remove_if(kept.begin(), kept.end(), tells_lost_session), kept.end());
    EXPECT_EQ(kept, without_clock_lines(whole.observer.lines));

    EXPECT_TRUE(test::group_ends_within(group, 5s)) << test::describe(test::running_in_group(group));
    EXPECT_TRUE(test::running_drivers().empty());
    EXPECT_TRUE(test::folder_entries(scratch.path()).empty())
        << ::testing::PrintToString(test::folder_entries(scratch.path()));
}

INSTANTIATE_TEST_SUITE_P(Kills, BrowserCrashTest,
                         ::testing::Values(CrashCase{"TwoBrowsersDriverAndBrowser", 2, Victim::driver_and_browser},
                                           CrashCase{"FourBrowsersDriverAndBrowser", 4, Victim::driver_and_browser},
                                           CrashCase{"FourBrowsersBrowserOnly", 4, Victim::browser_only}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
