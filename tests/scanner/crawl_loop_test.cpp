// The crawl loop through the real window, the real status probe and the real report,
// with a stand-in driver that loads pages over plain HTTP, so that failures a browser
// cannot produce on demand can be made at will.

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <set>

#include "gate.h"
#include "local_server.h"
#include "scan_fixture.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kArrow = " \u2192 ";

class CrawlLoopTest : public test::ScanFixture {
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        site.start();
        base = site.base_url();
    }
    // Releases a handler that still waits at the gate when a test ends early, since a server
    // thread left there would not finish.
    void TearDown() override { held.open(); }

    void page(const std::string& path, const std::string& html, int status = 200)
    {
        test::serve_page(site.server(), path, html, status);
    }

    test::DriverOnPath driver{FAKE_CHROMEDRIVER};
    // Declared before site, so the server is destroyed first, while the gate its handlers refer to
    // still exists.
    test::Gate held;  // for pages that hold their answer
    test::LocalServer site;
    std::string base;
};

TEST_F(CrawlLoopTest, WalksTheSiteBreadthFirstWithOneVisitPerPage)
{
    // Three spellings of /a give one visit, and #top is the page itself. /b is found on /a by a
    // relative link and again on the 404 page, yet appears once, after everything the home page
    // links to.
    page("/", R"(<a href="/a">a</a> <a href="/a/">same</a> <a href="/a#part">same</a>
                 <a href="/doc.pdf">pdf</a> <a href="http://elsewhere.test/x">ext</a>
                 <a href="mailto:someone@example.test">mail</a> <a href="/missing">gone</a>
                 <a href="#top">self</a>)");
    page("/a", R"(<a href="/">home</a> <a href="b">sibling</a> <a href="http://elsewhere.test/x">again</a>)");
    page("/b", "<p>leaf</p>");
    page("/doc.pdf", "%PDF-1.4 not really");
    page("/missing", R"(<a href="/b">still harvested</a>)", 404);

    run_scan(base + "/");

    EXPECT_EQ(crawl_lines(), (Lines{
                                 "[200] " + base,
                                 "[200] " + base + "/a",
                                 "[200] " + base + "/doc.pdf",
                                 "[FILE] " + base + "/doc.pdf",
                                 "[404] " + base + "/missing",
                                 "[200] " + base + "/b",
                             }));
    const Lines all = log_lines();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0], "Initializing browser...");
    EXPECT_EQ(all[1], "Browser ready.");
    EXPECT_EQ(all.back(), "EXCEL SAVED" + kArrow + reports().at(0).string());
    EXPECT_EQ(stats_text(), "URLs: 5 | External: 2 | Files: 1 | Issues: 0");
    // In the order first found: the report's order.
    EXPECT_EQ(Lines(scanner.external.begin(), scanner.external.end()),
              (Lines{"http://elsewhere.test/x", "mailto:someone@example.test"}));
    EXPECT_EQ(scanner.files, (Lines{base + "/doc.pdf"}));
    ASSERT_EQ(scanner.results.size(), 5u);
    EXPECT_EQ(scanner.results[3].status, StatusValue{404});
    EXPECT_FALSE(scanner.scanning);
    EXPECT_TRUE(scanner.queue.empty());
}

TEST_F(CrawlLoopTest, AFailureMidPageKeepsWhatWasRecordedBeforeIt)
{
    // Links are handled in order, so the break comes at the third: /one is queued, the external
    // link is kept, and /two is never queued. The issue is filed under the page, not under the
    // broken link.
    page("/", R"(<a href="/one">1</a> <a href="http://other.test/">ext</a>
                 <a href="http://[::1/broken">bad</a> <a href="/two">never looked at</a>)");
    page("/one", "<p>one</p>");
    page("/two", "<p>two</p>");

    run_scan(base);

    const Lines lines = crawl_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[200] " + base);
    EXPECT_EQ(lines[1].rfind("[ERROR] " + base + kArrow, 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "[200] " + base + "/one");
    ASSERT_EQ(scanner.issues.size(), 1u);
    EXPECT_EQ(scanner.issues[0].url, base);
    EXPECT_EQ(scanner.issues[0].severity, "HIGH");
    EXPECT_FALSE(scanner.issues[0].message.empty());
    // Holds only for a message of one line; one with a line break would spread over two log lines.
    EXPECT_EQ(lines[1], "[ERROR] " + base + kArrow + scanner.issues[0].message);
    EXPECT_EQ(Lines(scanner.external.begin(), scanner.external.end()), (Lines{"http://other.test"}));
    EXPECT_EQ(stats_text(), "URLs: 2 | External: 1 | Files: 0 | Issues: 1");
}

TEST_F(CrawlLoopTest, APageTheBrowserCannotLoadKeepsItsRowsAndGetsOneIssue)
{
    // The variables must be set before run_scan, since the driver is started during the scan and
    // takes its environment then.
    test::ScopedEnv mode("FAKE_WEBDRIVER_MODE", "navigate-error");
    test::ScopedEnv match("FAKE_WEBDRIVER_MATCH", "report.html");
    test::ScopedEnv message("FAKE_WEBDRIVER_MESSAGE", "unknown error: net::ERR_FAILED\nsecond line");
    page("/", R"(<a href="/report.html">r</a> <a href="/after">a</a>)");
    // Probe and browser report separately: the status and file lines come first, the .html ending
    // is enough for [FILE], and the failed load adds an issue without ending the scan.
    page("/report.html", "<p>never loaded</p>", 500);
    page("/after", "<p>after</p>");

    run_scan(base);

    EXPECT_EQ(crawl_lines(), (Lines{
                                 "[200] " + base,
                                 "[500] " + base + "/report.html",
                                 "[FILE] " + base + "/report.html",
                                 "[ERROR] " + base + "/report.html" + kArrow + "unknown error: net::ERR_FAILED",
                                 "second line",
                                 "[200] " + base + "/after",
                             }));
    ASSERT_EQ(scanner.issues.size(), 1u);
    EXPECT_EQ(scanner.issues[0].message, "unknown error: net::ERR_FAILED\nsecond line");
    EXPECT_EQ(stats_text(), "URLs: 3 | External: 0 | Files: 1 | Issues: 1");
}

TEST_F(CrawlLoopTest, ADriverThatDiesLeavesEveryRemainingUrlWithARowAndAnIssue)
{
    // The driver loads the home page and is gone by the second load, so /a, /b and /c have a
    // status from the probe and an issue each.
    test::ScopedEnv mode("FAKE_WEBDRIVER_MODE", "die-at:2");
    page("/", R"(<a href="/a">a</a> <a href="/b">b</a> <a href="/c">c</a>)");
    for (const char* p : {"/a", "/b", "/c"}) page(p, R"(<a href="/d">d</a>)");

    run_scan(base);

    const Lines lines = crawl_lines();
    ASSERT_EQ(scanner.results.size(), 4u);
    ASSERT_EQ(scanner.issues.size(), 3u);
    // Offset by one because the home page, result 0, has no issue: issue 0 belongs to /a.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(scanner.issues[i].url, scanner.results[i + 1].url);
    // All three dead pages link to /d, but none of them loads, so the link is never harvested.
    EXPECT_EQ(scanner.visited.count(base + "/d"), 0u);
    EXPECT_TRUE(scanner.queue.empty());
    EXPECT_EQ(stats_text(), "URLs: 4 | External: 0 | Files: 0 | Issues: 3");
    // The dead driver cannot end its session: that is told, and the report still written.
    const Lines all = log_lines();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[all.size() - 2].rfind("[ERROR] closing the browser" + kArrow, 0), 0u) << all[all.size() - 2];
    EXPECT_EQ(all.back().rfind("EXCEL SAVED" + kArrow, 0), 0u);
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_FALSE(scanner.scanning);
}

TEST_F(CrawlLoopTest, StopDuringStartClosesTheBrowserAndWritesAnEmptyReport)
{
    page("/", R"(<a href="/a">a</a>)");
    scanner.url->setText(QString::fromStdString(base));
    const std::string counters_before = stats_text();
    // Both presses run before the worker's first line is shown, so the worker is still
    // starting its browser when Stop arrives.
    press_start();
    press_stop();
    wait_for_end(0);

    const Lines lines = log_lines();
    ASSERT_EQ(lines.size(), 4u);
    // Compared as a set: the Stop line and the worker's first line come from different threads,
    // and either may reach the log first.
    EXPECT_EQ((std::set<std::string>{lines[0], lines[1]}),
              (std::set<std::string>{"Scan stopped.", "Initializing browser..."}));
    // The start-up is not cut short: the browser still gets ready before the stop takes effect,
    // and a report without rows follows.
    EXPECT_EQ(lines[2], "Browser ready.");
    EXPECT_EQ(lines[3].rfind("EXCEL SAVED" + kArrow, 0), 0u);
    EXPECT_TRUE(scanner.results.empty());
    EXPECT_EQ(stats_text(), counters_before);
    EXPECT_EQ(reports().size(), 1u);
}

TEST_F(CrawlLoopTest, StopMidPageFinishesThatPageAndVisitsNoneOfItsLinks)
{
    site.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
        // Blocks the answer until held.open(), which keeps the home page loading while the test
        // presses Stop.
        held.pass();
        res.set_content(R"(<a href="/a">a</a> <a href="/b">b</a>)", "text/html");
    });
    page("/a", "a");
    page("/b", "b");

    scanner.url->setText(QString::fromStdString(base));
    press_start();
    // qWaitFor keeps the event loop running while it polls; a plain wait would freeze the window,
    // which shares this thread. The zero timeout only asks whether the request has arrived.
    const bool loading = QTest::qWaitFor([&] { return held.arrived_within(0ms); }, 30'000);
    press_stop();
    // Opened before the assertion, because a failed ASSERT returns at once and would leave the
    // handler blocked until TearDown.
    held.open();
    ASSERT_TRUE(loading);
    wait_for_end(0);

    EXPECT_EQ(scanner.results.size(), 1u);
    EXPECT_EQ(scanner.queue.size(), 2u);  // harvested, never visited
    EXPECT_EQ(stats_text(), "URLs: 1 | External: 0 | Files: 0 | Issues: 0");
    const Lines lines = log_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Scan stopped."), lines.end());
    EXPECT_EQ(reports().size(), 1u);
}

struct StartFailure {
    std::string message;
};

class BrowserStartFailureTest : public CrawlLoopTest,
                                public ::testing::WithParamInterface<StartFailure> {};

TEST_P(BrowserStartFailureTest, IsLoggedShownInABoxAndLeavesStartWorking)
{
    test::ScopedEnv mode("FAKE_WEBDRIVER_MODE", "session-error");
    test::ScopedEnv message("FAKE_WEBDRIVER_MESSAGE", GetParam().message);
    page("/", "<p>never visited</p>");

    run_scan(base);

    EXPECT_EQ(log_lines(), (Lines{"Initializing browser...",
                                  "[FATAL] Driver init failed: " + GetParam().message}));
    ASSERT_EQ(error_boxes.size(), 1u);
    EXPECT_EQ(error_boxes[0].first, "Driver Error");
    EXPECT_EQ(error_boxes[0].second, GetParam().message);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(scanner.results.empty());
    EXPECT_EQ(stats_text(), "URLs: 0 | External: 0 | Files: 0 | Issues: 0");

    // Start is accepted again once the box is gone.
    unsetenv("FAKE_WEBDRIVER_MODE");
    run_scan(base);
    EXPECT_EQ(scanner.results.size(), 1u);
    EXPECT_EQ(reports().size(), 1u);
}

// GoogleTest allows only letters, digits and underscores in these names, so the message itself
// cannot serve. Names must also be unique: a second message with text would need a name of its
// own.
INSTANTIATE_TEST_SUITE_P(Messages, BrowserStartFailureTest,
                         ::testing::Values(StartFailure{"session not created: no Chrome binary"},
                                           StartFailure{""}),
                         [](const auto& info) { return info.param.message.empty() ? "Empty" : "Text"; });

TEST_F(CrawlLoopTest, AStartTextWithAMalformedAuthorityEndsBeforeTheBrowserStarts)
{
    run_scan("http://[oops/");

    const Lines lines = log_lines();
    // A single line means that not even "Initializing browser..." was logged: the address is
    // parsed first.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("[ERROR] http://[oops/" + kArrow, 0), 0u) << lines[0];
    EXPECT_GT(lines[0].size(), ("[ERROR] http://[oops/" + kArrow).size());
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(scanner.scanning);
}

TEST_F(CrawlLoopTest, AnEmptyOrSchemelessStartTextScansOneUrlWithOneIssue)
{
    for (const std::string& start : {std::string(), std::string("intranet.host.pdf")}) {
        SCOPED_TRACE(start);
        run_scan(start);
        ASSERT_EQ(scanner.results.size(), 1u);
        EXPECT_EQ(scanner.results[0].url, start);
        EXPECT_EQ(scanner.results[0].status, StatusValue{std::string("ERR")});
        EXPECT_EQ(scanner.issues.size(), 1u);
        // The ending alone decides: intranet.host.pdf gives no answer, yet counts as a file.
        EXPECT_EQ(scanner.files.size(), start.empty() ? 0u : 1u);
        EXPECT_TRUE(scanner.external.empty());
    }
}

TEST_F(CrawlLoopTest, ASecondScanStartsAfreshButKeepsTheLog)
{
    page("/", R"(<a href="/a">a</a> <a href="http://x.test/">x</a>)");
    page("/a", "a");
    run_scan(base);
    const std::size_t first_scan_lines = log_lines().size();
    ASSERT_EQ(stats_text(), "URLs: 2 | External: 1 | Files: 0 | Issues: 0");

    // Starts at a page without links, so an external link or a second row could only be left over
    // from the first scan.
    run_scan(base + "/a");
    EXPECT_EQ(scanner.results.size(), 1u);
    EXPECT_TRUE(scanner.external.empty());
    EXPECT_EQ(stats_text(), "URLs: 1 | External: 0 | Files: 0 | Issues: 0");
    EXPECT_GT(log_lines().size(), first_scan_lines);
    // The first line still dates from the first scan, so the log was added to and not replaced.
    EXPECT_EQ(log_lines().front(), "Initializing browser...");
}

}  // namespace
}  // namespace pelmox
