// robots.txt and the user agent in whole scans: which pages are visited and which are
// never asked for, what a missing or failing robots.txt means, Crawl-delay and its
// cap, and the agent that every request of the probe and the browser carries.

#include <chrono>
#include <string>

#include "polite/robots_rules.h"
#include "polite_fixture.h"
#include "raw_listener.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::Json;
using test::kArrow;
using test::Lines;

// Runs whole scans of a small local site and compares three records of each: the requests its
// server saw, the crawl log and the report workbook. Pages and any robots.txt are registered
// before start_site, then the options are set and scan runs, and only after that are the results
// read. robots.txt plays a part only where options.robots is turned on. The fixtures differ in the
// pages they prepare: a set of answers for robots.txt itself, a chain for measuring pauses, and a
// page with an image for comparing the probe's requests with the browser's.
class RobotsScan : public test::PoliteScanTest {};

TEST_F(RobotsScan, DisallowedPagesAreNeverAskedForAndGoToTheSkippedSheetOnce)
{
    // "/private/open" matches both the 8 characters of "/private" and the 13 of the Allow, so the
    // longer Allow lets it through. "/doc.pdf?inline=1" escapes the last rule because "$" wants
    // the URL to end in ".pdf".
    robots("User-agent: *\n"
           "Disallow: /private\n"
           "Allow: /private/open\n"
           "Disallow: /*.pdf$\n");
    page("/", R"(<a href="/a">a</a> <a href="/private">p</a> <a href="/private/open">open</a>
                 <a href="/private/closed">closed</a> <a href="/doc.pdf">pdf</a>
                 <a href="/doc.pdf?inline=1">inline</a>)");
    // The second link to "/private/closed" comes from another page, and must add neither a second
    // log line nor a second row to the sheet.
    page("/a", R"(<a href="/private/closed">again</a> <a href="/b">b</a>)");
    page("/private/open", "open");
    // The forbidden pages really exist, so a scan that ignored the rules would get normal answers
    // and list them among the visited URLs.
    page("/private/closed", "closed");
    page("/doc.pdf", "%PDF");
    page("/b", "b");
    start_site();
    ScanOptions options;
    options.robots = true;

    scan(options);

    // The order is breadth first: "/b" is found on "/a" and comes after everything the start page
    // links to. The start URL is recorded without a trailing slash.
    EXPECT_EQ(visited_urls(),
              (Lines{base, base + "/a", base + "/private/open", base + "/doc.pdf?inline=1", base + "/b"}));
    // In the order in which the links are found. The comparison is exact, so a page listed twice
    // would fail here.
    const Lines skipped{"[SKIP] " + base + "/private" + kArrow + "robots.txt",
                        "[SKIP] " + base + "/private/closed" + kArrow + "robots.txt",
                        "[SKIP] " + base + "/doc.pdf" + kArrow + "robots.txt"};
    EXPECT_EQ(lines_starting("[SKIP]"), skipped);
    EXPECT_EQ(sheet_names(), (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Skipped"}));
    EXPECT_EQ(test::sheet_values(test::read_workbook(report), "Skipped"),
              Json::array({Json::array({base + "/private", "robots.txt"}),
                           Json::array({base + "/private/closed", "robots.txt"}),
                           Json::array({base + "/doc.pdf", "robots.txt"})}));

    // robots.txt once, before anything else; nothing disallowed is asked for by anyone.
    const auto all = seen();
    // Stops the test here if nothing was requested, since front() needs at least one element.
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front().method + " " + all.front().target, "GET /robots.txt");
    EXPECT_EQ(requests("GET", "/robots.txt").size(), 1u);
    // The list holds requests of every method, so a HEAD by the probe counts against a forbidden
    // page just as a GET by the browser does.
    for (const test::SeenRequest& request : all) {
        EXPECT_NE(request.target, "/private");
        EXPECT_NE(request.target, "/private/closed");
        EXPECT_NE(request.target, "/doc.pdf");
    }
    // The User-agent line is not counted: two Disallow lines and one Allow make the 3.
    EXPECT_EQ(crawl_lines().front(), "[ROBOTS] " + base + "/robots.txt" + kArrow + "200: 3 rules apply");
}

// A robots.txt with more rules than are kept: the log says how many were dropped, and
// only the kept ones are obeyed.
TEST_F(RobotsScan, RulesPastTheCapAreDroppedAndTheLogSaysSo)
{
    std::string file = "User-agent: *\n";
    // These rules alone fill the cap, so the two added after them are the ones to be dropped.
    for (std::size_t i = 0; i < kMostRobotsRules; ++i) file += "Disallow: /kept-" + std::to_string(i) + "\n";
    robots(file + "Disallow: /dropped-a\nDisallow: /dropped-b\n");
    // One link on each side of the cap: the first is held back by a kept rule, while the second is
    // visited because its rule is gone.
    page("/", R"(<a href="/kept-0">kept</a> <a href="/dropped-a">dropped</a>)");
    page("/kept-0", "kept");
    page("/dropped-a", "dropped");
    start_site();
    ScanOptions options;
    options.robots = true;

    scan(options);

    EXPECT_EQ(crawl_lines().front(), "[ROBOTS] " + base + "/robots.txt" + kArrow + "200: " +
                                         std::to_string(kMostRobotsRules) + " rules apply (2 more were dropped: "
                                         "at most " + std::to_string(kMostRobotsRules) + " are kept)");
    EXPECT_EQ(visited_urls(), (Lines{base, base + "/dropped-a"}));
    EXPECT_EQ(lines_starting("[SKIP]"), (Lines{"[SKIP] " + base + "/kept-0" + kArrow + "robots.txt"}));
}

struct RobotsAnswer {
    const char* name;
    int status;            // 0: the server closes the connection without an answer
    std::string log_line;  // after "[ROBOTS] {robots.txt URL} → "
    // There is no middle way: either both pages are visited or not even the start URL is.
    bool visits_all;
};

void PrintTo(const RobotsAnswer& answer, std::ostream* out) { *out << answer.name; }

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RobotsAnswerScan : public test::PoliteScanTest, public ::testing::WithParamInterface<RobotsAnswer> {};

TEST_P(RobotsAnswerScan, AllowsAllOrNothing)
{
    const RobotsAnswer& answer = GetParam();
    // Reads the request and returns without writing anything. It lives in the test body so that it
    // is still listening while the scan runs.
    test::RawListener silent([](test::RawConnection& connection) { (void)connection.read_request_head(); });
    if (answer.status == 0) {
        const std::string nowhere = silent.base_url() + "/robots.txt";
        // The site only redirects, and the silence comes from the listener behind it. The log is
        // still expected to name the site's own robots.txt and not the address it led to.
        site.server().Get("/robots.txt", [nowhere](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(nowhere);
        });
    } else {
        // The body allows everything whatever the status, so when a 500 keeps every URL out, that
        // comes from the code and not from the text.
        robots("User-agent: *\nAllow: /\n", answer.status);
    }
    page("/", R"(<a href="/a">a</a>)");
    page("/a", "a");
    start_site();
    ScanOptions options;
    options.robots = true;

    scan(options);

    const Lines lines = crawl_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[ROBOTS] " + base + "/robots.txt" + kArrow + answer.log_line);
    // The next check reads through this optional, so the test must stop here when it is empty.
    ASSERT_TRUE(observer.end().has_value());
    // The front ends tell a scan that checked nothing from a clean one by this.
    EXPECT_EQ(observer.end()->start_unvisited,
              answer.visits_all ? "" : "the start URL " + base + " was not visited: robots.txt keeps it out");
    if (answer.visits_all) {
        EXPECT_EQ(visited_urls(), (Lines{base, base + "/a"}));
        EXPECT_TRUE(test::sheet_values(test::read_workbook(report), "Skipped").empty());
    } else {
        // Not even the start URL: nothing but robots.txt is asked for.
        EXPECT_EQ(lines, (Lines{lines.front(), "[SKIP] " + base + kArrow + "robots.txt"}));
        EXPECT_TRUE(visited_urls().empty());
        for (const test::SeenRequest& request : seen()) EXPECT_EQ(request.target, "/robots.txt");
        EXPECT_EQ(test::sheet_values(test::read_workbook(report), "Skipped"),
                  Json::array({Json::array({base, "robots.txt"})}));
    }
}

// A 4xx, 403 included, counts as having no robots.txt and opens the whole site. A 5xx or a missing
// answer leaves the rules unknown, and the scan then stays out entirely.
INSTANTIATE_TEST_SUITE_P(
    Answers, RobotsAnswerScan,
    ::testing::Values(RobotsAnswer{"NotFound", 404, "404: no robots.txt, every URL allowed", true},
                      RobotsAnswer{"Forbidden", 403, "403: no robots.txt, every URL allowed", true},
                      RobotsAnswer{"ServerError", 500, "500: every URL disallowed", false},
                      RobotsAnswer{"Unavailable", 503, "503: every URL disallowed", false},
                      RobotsAnswer{"NoAnswer", 0, "no answer: every URL disallowed", false}),
    [](const ::testing::TestParamInfo<RobotsAnswer>& info) { return std::string(info.param.name); });

class CrawlDelayScan : public test::PoliteScanTest {
protected:
    // GoogleTest runs this before each test body, so the pages are registered by the time the body
    // adds robots.txt and starts the site.
    void SetUp() override
    {
        chain_of_three_pages();
    }
};

TEST_F(CrawlDelayScan, IsThePauseWhenLongerThanTheDelay)
{
    robots("User-agent: *\nCrawl-delay: 1\n");
    start_site();
    ScanOptions options;
    options.robots = true;
    // Shorter than the site's 1 s, and the two are not added up: the longer one is the pause.
    options.delay = 0.2;

    scan(options);

    EXPECT_EQ(crawl_lines().front(),
              "[ROBOTS] " + base + "/robots.txt" + kArrow + "200: 0 rules apply, Crawl-delay 1 s");
    EXPECT_EQ(probed(), (Lines{"/", "/a", "/b"}));
    // Only a lower bound, since a slow machine may stretch the gap but must not shorten it.
    EXPECT_GE(probe_gap("/", "/a"), 1s);
    EXPECT_GE(probe_gap("/a", "/b"), 1s);
}

TEST_F(CrawlDelayScan, IsCutToTheCap)
{
    robots("User-agent: *\nCrawl-delay: 120\n");
    start_site();
    ScanOptions options;
    options.robots = true;
    PoliteLimits limits;
    // A cap this low shows the cut without a long wait: of the 120 s asked for, 0.4 s remain
    // between URLs.
    limits.crawl_delay_cap = Seconds(0.4);

    scan(options, limits);

    const Lines lines = crawl_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "[ROBOTS] Crawl-delay 120 s is over the cap of 0.4 s: 0.4 s between URLs");
    EXPECT_EQ(probed(), (Lines{"/", "/a", "/b"}));
    for (const auto& [from, to] : {std::pair{"/", "/a"}, std::pair{"/a", "/b"}}) {
        EXPECT_GE(probe_gap(from, to), 400ms);
        // The bound is loose enough for a slow machine, yet half of what the site asked for.
        EXPECT_LT(probe_gap(from, to), 60s) << "the site's 120 s were not waited for";
    }
}

class UserAgentScan : public test::PoliteScanTest {
protected:
    void SetUp() override
    {
        // One link of each kind the tests need: an image the browser loads by itself, a page that
        // may be visited and one that the robots.txt of the first test forbids.
        page("/", R"(<img src="/pic.png"> <a href="/a">a</a> <a href="/private">p</a>)");
        page("/a", "a");
        page("/private", "private");
        page("/pic.png", "not really a picture");
    }
};

TEST_F(UserAgentScan, EveryRequestOfTheProbeAndTheBrowserCarriesIt)
{
    // The token taken from this is "PelmoxBot", which must match the group "pelmoxbot" despite its
    // case. Had the star group been chosen, nothing would be visited.
    const std::string agent = "PelmoxBot/1.0 (+http://pelmox.test/bot)";
    // Our product token picks our group, which allows more than the one for all.
    robots("User-agent: *\nDisallow: /\n\nUser-agent: pelmoxbot\nDisallow: /private\n");
    start_site();
    ScanOptions options;
    options.robots = true;
    options.user_agent = agent;

    scan(options);

    EXPECT_EQ(visited_urls(), (Lines{base, base + "/pic.png", base + "/a"}));
    EXPECT_EQ(lines_starting("[SKIP]"), (Lines{"[SKIP] " + base + "/private" + kArrow + "robots.txt"}));
    const auto all = seen();
    EXPECT_EQ(requests("GET", "/robots.txt").size(), 1u);
    // One for each visited URL: the start page, the picture and "/a". robots.txt is fetched by
    // GET, and "/private" is not probed.
    EXPECT_EQ(requests("HEAD").size(), 3u);
    EXPECT_FALSE(requests("GET", "/pic.png").empty()) << "the browser's own requests for the page";
    EXPECT_FALSE(requests("GET", "/a").empty());
    // This takes in the request for robots.txt too, not just those for pages.
    for (const test::SeenRequest& request : all)
        EXPECT_EQ(request.agent, agent) << request.method << " " << request.target;
}

TEST_F(UserAgentScan, WithoutItTheProbeSendsNoneAndTheBrowserItsOwn)
{
    start_site();

    scan(ScanOptions{});

    const auto heads = requests("HEAD");
    // One more than in the test above, because "/private" is now probed like any other page.
    ASSERT_EQ(heads.size(), 4u);
    // The header is absent altogether, which is not the same as being sent empty.
    for (const test::SeenRequest& request : heads) EXPECT_EQ(request.agent, std::nullopt) << request.target;
    const auto gets = requests("GET");
    ASSERT_FALSE(gets.empty());
    for (const test::SeenRequest& request : gets) {
        // The next line reads the value, so a GET without the header has to end the test first.
        ASSERT_TRUE(request.agent) << request.target;
        EXPECT_NE(request.agent->find("HeadlessChrome/"), std::string::npos) << *request.agent;
    }
    // With options.robots left at its default, robots.txt is not even requested, and the report
    // has no "Skipped" sheet.
    EXPECT_TRUE(requests("GET", "/robots.txt").empty());
    EXPECT_TRUE(lines_starting("[SKIP]").empty());
    EXPECT_EQ(sheet_names(), (std::vector<std::string>{"URLs", "Issues", "External", "Files"}));
}

}  // namespace
}  // namespace pelmox
