// The pace of whole scans: the pause between URLs, the waits a 429 or 503 asks for,
// and the brake on a site that answers 503 to everything; Stop ends every kind of wait
// at once. Waits are shortened through the limits, as the probe's are in its tests.

#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "polite_fixture.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::kArrow;
using test::Lines;

// Runs whole scans against a loopback site and judges their pace from two records: the time at
// which the site saw each HEAD probe, and the lines the scan logged. A fixture registers its
// pages, then starts the site; a test sets options and shortened limits, runs the scan to its end
// or stops it at a chosen log line, and only then reads requests, log and report. Gaps are checked
// only from below, since a slow machine can lengthen a wait but not shorten it. The Stop tests use
// waits of 100 s or more, so ending within 30 s proves the wait was cut.
class DelayScan : public test::PoliteScanTest {
protected:
    void SetUp() override
    {
        chain_of_three_pages();
        start_site();
    }
};

TEST_F(DelayScan, PausesBetweenOneUrlAndTheNext)
{
    ScanOptions options;
    options.delay = 0.6;

    scan(options);

    EXPECT_EQ(probed(), (Lines{"/", "/a", "/b"}));
    EXPECT_GE(probe_gap("/", "/a"), 600ms);
    EXPECT_GE(probe_gap("/a", "/b"), 600ms);
    EXPECT_FALSE(observer.end()->stopped);
    EXPECT_EQ(sheet_names(), (std::vector<std::string>{"URLs", "Issues", "External", "Files"}))
        << "a pause skips nothing: no Skipped sheet";
}

TEST_F(DelayScan, StopEndsAPauseAtOnce)
{
    ScanOptions options;
    options.delay = 600;

    const auto after_stop = scan_stopping_at("[200] " + base, options);

    EXPECT_LT(after_stop, 30s);
    EXPECT_EQ(probed(), (Lines{"/"}));
    ASSERT_TRUE(observer.end());
    EXPECT_TRUE(observer.end()->stopped) << "the URL taken for after the pause was not visited";
    EXPECT_EQ(observer.end()->outcome, ScanEnd::Outcome::report_saved);
    EXPECT_EQ(visited_urls(), (Lines{base}));
}

// One answer of the busy page to the probe; the browser always gets the page.
struct Answer {
    int status;
    std::function<std::string()> retry_after;  // none: no header
};

// Wraps a constant in a callable, so that it fits the same field as date_in, whose value has to be
// worked out anew for each answer.
std::function<std::string()> fixed(std::string value)
{
    return [value] { return value; };
}

// An HTTP date `seconds` from now.
std::function<std::string()> date_in(int seconds)
{
    // The date is computed when the site answers, not when the case table is built: the browser's
    // start lies between the two, and a date fixed early could already be past when the probe
    // reads it.
    return [seconds] {
        const std::time_t when = std::time(nullptr) + seconds;
        std::tm utc{};
        // gmtime_r fills this local struct, so the site's thread shares no static buffer with
        // other code.
        gmtime_r(&when, &utc);
        char text[64];
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        return std::string(text);
    };
}

struct RetryCase {
    const char* name;
    bool honour;
    std::vector<Answer> answers;  // the last one repeats
    // All HEAD requests to /busy, the first one included: three repeats make 4.
    std::size_t probes;
    int recorded;
    // The last "[RETRY] {url} → " line's end; empty: no such line; nothing: not checked.
    std::optional<std::string> last_retry_line;
    // The least time between each probe and the one before it; 0 ms where there is no wait to
    // measure.
    std::chrono::milliseconds least_gap;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.name; }

// A start page that links to /busy, whose answers to the probe come from a list.
class BusyPageScan : public test::PoliteScanTest {
protected:
    void serve_busy(const std::vector<Answer>& answers)
    {
        // The list is captured by value because the handler runs long after the caller's argument
        // is gone.
        site.server().Get("/busy", [this, answers](const httplib::Request& request, httplib::Response& response) {
            response.set_content("<p>busy</p>", "text/html");
            // The server passes HEAD requests to Get handlers too. A GET from the browser leaves
            // here with status 200 and uses up no answer, so the list counts probes alone.
            if (request.method != "HEAD") return;
            // Two answers are taken as index 0, 1, 1, 1 and so on. The list must not be empty,
            // because size() - 1 would wrap around.
            const Answer& answer = answers[std::min(busy_probes++, answers.size() - 1)];
            response.status = answer.status;
            if (answer.retry_after) response.set_header("Retry-After", answer.retry_after());
        });
        page("/", R"(<a href="/busy">busy</a>)");
        start_site();
    }

    // Atomic, as the site's handlers run outside the test's thread.
    std::atomic<std::size_t> busy_probes{0};
};

class RetryAfterScan : public BusyPageScan, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(RetryAfterScan, WaitsAndProbesAgainAsTheAnswerAsks)
{
    const RetryCase& c = GetParam();
    serve_busy(c.answers);
    ScanOptions options;
    options.honor_retry_after = c.honour;
    PoliteLimits limits;
    // Short enough for a quick test, and printed in the "0.3 s" of the expected lines.
    limits.wait_without_retry_after = Seconds(0.3);

    scan(options, limits);

    const std::string url = base + "/busy";
    const auto probes = requests("HEAD", "/busy");
    ASSERT_EQ(probes.size(), c.probes);
    // Starts at 1 to compare neighbours; with a single probe the loop checks nothing.
    for (std::size_t i = 1; i < probes.size(); ++i) EXPECT_GE(probes[i].at - probes[i - 1].at, c.least_gap);
    const Lines retries = lines_starting("[RETRY]");
    // Three states: an empty text demands that no retry was logged, a text must end the last retry
    // line, and no value leaves the lines unchecked, as for the date case, whose seconds vary.
    if (c.last_retry_line && c.last_retry_line->empty()) {
        EXPECT_TRUE(retries.empty());
    } else if (c.last_retry_line) {
        ASSERT_FALSE(retries.empty());
        EXPECT_EQ(retries.back(), "[RETRY] " + url + kArrow + *c.last_retry_line);
    }
    // Only the final status is logged for the URL, and once, however many probes it took.
    EXPECT_EQ(lines_starting("[" + std::to_string(c.recorded) + "] " + url).size(), 1u);
    // Row 0 is the start page, so /busy is row 1.
    EXPECT_EQ(test::sheet_values(test::read_workbook(report), "URLs")[1],
              test::Json::array({url, c.recorded}));
}

// The cases sit on the edges of the rules: 121 s is one over the cap of 120 s and is not waited
// for at all; a usable header allows three repeats, hence 4 probes; a missing or unreadable one
// allows a single repeat, hence 2.
INSTANTIATE_TEST_SUITE_P(
    Answers, RetryAfterScan,
    ::testing::Values(
        RetryCase{"SecondsUntilItAnswers", true, {{429, fixed("1")}, {429, fixed("1")}, {200, nullptr}}, 3, 200,
                  "429, Retry-After 1 s: probing again after the wait (2 of 3)", 1000ms},
        RetryCase{"AnHttpDate", true, {{503, date_in(2)}, {200, nullptr}}, 2, 200, std::nullopt, 1000ms},
        RetryCase{"OverTheCapIsRecordedAtOnce", true, {{429, fixed("121")}}, 1, 429,
                  "429, Retry-After 121 s is over the cap of 120 s: recorded as it is", 0ms},
        RetryCase{"AtMostThreeTimes", true, {{503, fixed("0")}}, 4, 503,
                  "503, Retry-After 0 s: probing again after the wait (3 of 3)", 0ms},
        RetryCase{"WithoutRetryAfterOnce", true, {{429, nullptr}}, 2, 429,
                  "429 without a usable Retry-After: probing again in 0.3 s", 300ms},
        RetryCase{"AnUnreadableRetryAfterIsNone", true, {{503, fixed("soon")}}, 2, 503,
                  "503 without a usable Retry-After: probing again in 0.3 s", 300ms},
        RetryCase{"NotAskedFor", false, {{429, fixed("1")}, {200, nullptr}}, 1, 429, "", 0ms}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return std::string(info.param.name); });

TEST_F(BusyPageScan, TheDateCaseLogsTheWaitItComputed)
{
    serve_busy({{503, date_in(2)}, {200, nullptr}});
    ScanOptions options;
    options.honor_retry_after = true;

    scan(options);

    const Lines retries = lines_starting("[RETRY]");
    ASSERT_EQ(retries.size(), 1u);
    const std::string head = "[RETRY] " + base + "/busy" + kArrow + "503, Retry-After ";
    // HTTP dates hold whole seconds. A date made at 10.9 s says 12; read at 11.0 s it leaves 1 s,
    // while read within the same second it leaves 2 s.
    EXPECT_TRUE(retries[0] == head + "1 s: probing again after the wait (1 of 3)" ||
                retries[0] == head + "2 s: probing again after the wait (1 of 3)")
        << retries[0];
}

TEST_F(BusyPageScan, StopEndsTheWaitAndTheAnswerIsRecordedWithoutLoadingThePage)
{
    // Under the cap of 120 s, so the scan does start to wait.
    serve_busy({{429, fixed("100")}});
    ScanOptions options;
    options.honor_retry_after = true;

    const auto after_stop = scan_stopping_at("[RETRY]", options);

    EXPECT_LT(after_stop, 30s);
    EXPECT_EQ(requests("HEAD", "/busy").size(), 1u);
    EXPECT_TRUE(requests("GET", "/busy").empty()) << "the browser does not load it after Stop";
    EXPECT_EQ(visited_urls(), (Lines{base, base + "/busy"}));
    EXPECT_EQ(lines_starting("[429] " + base + "/busy").size(), 1u);
    EXPECT_FALSE(observer.end()->stopped) << "nothing was left in the frontier";
}

class BrakeScan : public test::PoliteScanTest {
protected:
    void SetUp() override
    {
        // The polite preset reads robots.txt; a 404 there keeps no URL out, so all seven pages are
        // visited.
        robots("", 404);
        std::string links;
        for (int i = 1; i <= 6; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
        page("/", links, 503);
        for (int i = 1; i <= 6; ++i) page("/p" + std::to_string(i), "<p>overloaded</p>", 503);
        start_site();
        options.polite = true;
        // An explicit 0 replaces the preset's pause of 1 s, which would otherwise hide the brake's
        // shorter ones.
        options.delay = 0;
        limits.brake_window = 4;
        // Each 503 here comes without Retry-After, so every URL is probed a second time after this
        // wait.
        limits.wait_without_retry_after = Seconds(0.05);
    }

    ScanOptions options;
    PoliteLimits limits;
};

TEST_F(BrakeScan, PausesGrowWhileTheSiteAnswers503ToEverything)
{
    limits.brake_first_pause = Seconds(0.2);
    limits.brake_longest_pause = Seconds(0.8);

    scan(options, limits);

    const std::string brake = "[BRAKE] ";
    const std::string tail = " URLs got 429, 503 or ERR: pausing ";
    // The brake pulls at half its window of 4. The start page and /p1 make 2 of 4, /p2 makes 3,
    // /p3 makes 4, and later pages keep it at 4. The pause doubles from 0.2 s to 0.4 s and stays
    // at the longest, 0.8 s. Nothing follows /p6, so there are five pauses for seven URLs.
    EXPECT_EQ(lines_starting(brake), (Lines{brake + "2 of the last 4" + tail + "0.2 s",
                                            brake + "3 of the last 4" + tail + "0.4 s",
                                            brake + "4 of the last 4" + tail + "0.8 s",
                                            brake + "4 of the last 4" + tail + "0.8 s",
                                            brake + "4 of the last 4" + tail + "0.8 s"}));
    EXPECT_EQ(visited_urls().size(), 7u) << "the brake slows the scan, it does not end it";
    const std::vector<std::pair<std::string, std::chrono::milliseconds>> gaps{
        {"/p2", 200ms}, {"/p3", 400ms}, {"/p4", 800ms}, {"/p5", 800ms}, {"/p6", 800ms}};
    std::string previous = "/p1";
    for (const auto& [target, least] : gaps) {
        EXPECT_GE(probe_gap(previous, target), least) << target;
        previous = target;
    }
}

TEST_F(BrakeScan, StopEndsItsPauseAtOnce)
{
    limits.brake_first_pause = Seconds(300);
    limits.brake_longest_pause = Seconds(600);

    const auto after_stop = scan_stopping_at("[BRAKE]", options, limits);

    EXPECT_LT(after_stop, 30s);
    EXPECT_EQ(probed().size(), 4u) << "two URLs, each probed twice (once after 503 without Retry-After)";
    EXPECT_TRUE(observer.end()->stopped);
}

}  // namespace
}  // namespace pelmox
