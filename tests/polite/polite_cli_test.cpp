// pelmox-scan with the pace, robots.txt, scope and user-agent flags, end to end: bad
// values end with status 2 before anything starts; good ones reach the scan (the real
// Chromium), its log and its report.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "local_server.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;

// Runs the real pelmox-scan program as a child process and judges it by what a user sees: exit
// status, output, error text and files. One test feeds it refused values; another runs a polite
// scan of a local site and compares the whole log, the Skipped sheet and the user agent of every
// request; the last has robots.txt keep out the start URL. Each run gets a temporary working
// directory, so relative file names land there and stray files can be noticed.
const std::string kArrow = " \u2192 ";

// The message is only the beginning of the expected error text. Those for regular expressions stop
// at the opening bracket, because the explanation after it is not compared.
struct BadFlags {
    Lines args;
    std::string message;
};

TEST(PoliteFlags, BadValuesEndWithStatus2AndSayWhy)
{
    const std::vector<BadFlags> cases{
        {{"--delay", "-0.5"}, "pelmox-scan: --delay must be a number of seconds from 0 to 86400: -0.5\n"},
        {{"--max-urls", "0"}, "pelmox-scan: --max-urls must be 1 or more: 0\n"},
        {{"--max-depth=-1"}, "pelmox-scan: --max-depth must be 1 or more: -1\n"},
        {{"--include", "/ok/", "--include", "(("},
         "pelmox-scan: --include is not a valid regular expression: (( ("},
        {{"--exclude", "*x"}, "pelmox-scan: --exclude is not a valid regular expression: *x ("},
        {{"--user-agent", ""}, "pelmox-scan: --user-agent must not be empty\n"},
        {{"--max-urls", "many"}, "pelmox-scan: Could not convert: --max-urls = many\n"},
    };
    test::TempDir workdir;
    for (const BadFlags& c : cases) {
        SCOPED_TRACE(c.message);
        Lines args = c.args;
        // A start URL is added to every case, so the flag under test is the only thing to refuse.
        args.push_back("http://127.0.0.1:9/");
        const test::ScanRun run = test::run_scan_to_end(args, {.workdir = workdir.path()});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        EXPECT_TRUE(run.out.empty()) << "no scan began";
    }
    // All cases share one directory, so this single check covers every run: none left a report or
    // any other file.
    EXPECT_TRUE(std::filesystem::is_empty(workdir.path()));
}

TEST(PoliteFlags, ReachTheScanItsLogAndItsReport)
{
    const std::string agent = "PelmoxBot/3.0";
    // Declared before the site, and so destroyed after it: the handler below refers to both the
    // mutex and the list for as long as the site runs.
    std::mutex mutex;
    std::vector<std::string> agents;
    test::LocalServer site;
    site.server().set_pre_routing_handler([&](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex);
        agents.push_back(request.get_header_value("User-Agent"));
        // Unhandled lets the request go on to its page, so the handler only listens.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    site.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& response) {
        // The group is named in lower case and without a version, yet must apply to PelmoxBot/3.0;
        // the log's "1 rule applies" shows that it does.
        response.set_content("User-agent: pelmoxbot\nDisallow: /private\n", "text/plain");
    });
    test::serve_page(site.server(), "/",
                     R"(<a href="/a">a</a> <a href="/private">p</a> <a href="/skip-me">s</a>)");
    test::serve_page(site.server(), "/a", R"(<a href="/a/deep">deep</a>)");
    test::serve_page(site.server(), "/a/deep", "deep");
    site.start();
    const std::string base = site.base_url();
    test::TempDir workdir;
    const std::filesystem::path report = workdir.path() / "polite.xlsx";

    const test::ScanRun run = test::run_scan_to_end({base + "/", "-o", report.string(), "--polite", "--delay", "0.2",
                                                     "--max-depth", "1", "--exclude", "skip", "--user-agent", agent},
                                                    {.workdir = workdir.path()});

    ASSERT_EQ(run.status, 0) << run.err;
    // Links are judged when their page is read, so both skips of the start page come before the
    // visit to /a. The start page has depth 0 and /a depth 1, which --max-depth 1 still allows;
    // /a/deep would be depth 2 and is skipped.
    const Lines expected{"Initializing browser...",
                         "Browser ready.",
                         "[ROBOTS] " + base + "/robots.txt" + kArrow + "200: 1 rule applies",
                         "[200] " + base,
                         "[SKIP] " + base + "/private" + kArrow + "robots.txt",
                         "[SKIP] " + base + "/skip-me" + kArrow + "excluded",
                         "[200] " + base + "/a",
                         "[SKIP] " + base + "/a/deep" + kArrow + "max depth",
                         "EXCEL SAVED" + kArrow + report.string()};
    EXPECT_EQ(run.out, expected);
    const Json book = test::read_workbook(report);
    // The same three skips as in the log, in the same order.
    EXPECT_EQ(test::sheet_values(book, "Skipped"),
              Json::array({Json::array({base + "/private", "robots.txt"}),
                           Json::array({base + "/skip-me", "excluded"}),
                           Json::array({base + "/a/deep", "max depth"})}));
    std::lock_guard lock(mutex);
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(agents.empty());
    for (const std::string& seen : agents) EXPECT_EQ(seen, agent);
}

// robots.txt that keeps out the start URL, whatever its reason: nothing of the site is
// checked, so the scan must not end as a clean one (0), and the summary says why; a
// report made later from its journal says the same.
struct RobotsKeepsAllOut {
    const char* name;
    int status;
    const char* body;
};

// Makes GoogleTest print the case's name in its messages.
void PrintTo(const RobotsKeepsAllOut& c, std::ostream* out) { *out << c.name; }

class NothingChecked : public ::testing::TestWithParam<RobotsKeepsAllOut> {};

TEST_P(NothingChecked, EndsWithStatus3AndSaysWhy)
{
    test::LocalServer site;
    // The handler needs no capture: GetParam is static and gives the current case's parameter.
    site.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& response) {
        response.status = GetParam().status;
        response.set_content(GetParam().body, "text/plain");
    });
    test::serve_page(site.server(), "/", R"(<a href="/gone">gone</a>)");
    site.start();
    test::TempDir workdir;
    const std::string why = "pelmox-scan: nothing was checked: the start URL " + site.base_url() +
                            " was not visited: robots.txt keeps it out\n";

    // Both file names are relative to the working directory. The second run uses the same
    // directory and so finds the journal this one leaves; the order of the two runs matters.
    const test::ScanRun run = test::run_scan_to_end(
        {site.base_url() + "/", "--robots", "--journal", "kept.journal", "-o", "scan.xlsx", "--no-progress"},
        {.workdir = workdir.path()});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::exists(workdir.path() / "scan.xlsx")) << "the report is still written";

    // This run is given no start URL and no robots flag, so status 3 and the reason can come only
    // from the journal.
    const test::ScanRun later =
        test::run_scan_to_end({"--report-from", "kept.journal", "-o", "later.xlsx"}, {.workdir = workdir.path()});
    EXPECT_EQ(later.status, 3) << later.err;
    EXPECT_NE(later.err.find(why), std::string::npos) << later.err;
}

// Two different answers with one result: a robots.txt that fails with 503 keeps the start URL out
// just as a rule against every path does.
INSTANTIATE_TEST_SUITE_P(Robots, NothingChecked,
                         ::testing::Values(RobotsKeepsAllOut{"Unavailable", 503, "busy"},
                                           RobotsKeepsAllOut{"DisallowsAll", 200, "User-agent: *\nDisallow: /\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
