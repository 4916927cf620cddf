// --detect-soft-404 end to end: pelmox-scan with the real Chromium on loopback sites that
// answer an unknown address with a page that echoes it (200), with a true 404, or with a
// redirect to the home page, and on one whose robots.txt keeps the check's address out.
// The sheet "Soft 404s", the issues, the log, the counts and the exit status are read back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "local_server.h"
#include "scan_process.h"
#include "schema_check.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using nlohmann::json;

constexpr const char* kIssue = "soft 404: the page is the site's not-found page";

enum class Unknown { echoed_page, not_found, redirect_home };

class Soft404Test : public ::testing::Test {
protected:
    // A home page that links to a real page and to two addresses the site does not have.
    void serve(Unknown unknown)
    {
        httplib::Server& server = site.server();
        server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(requests_mutex);
            every.push_back({request.method + " " + request.path, request.get_header_value("User-Agent"),
                             std::chrono::steady_clock::now()});
            return httplib::Server::HandlerResponse::Unhandled;
        });
        test::serve_page(server, "/", R"(<title>Home</title><h1>Welcome</h1><p>Our shop sells tea.</p>
            <a href="/tea">tea</a> <a href="/old-page">old</a> <a href="/gone/deep">gone</a>)");
        test::serve_page(server, "/tea", "<title>Tea</title><h1>Tea</h1><p>Green and black.</p>");
        server.Get(R"(/.*)", [this, unknown](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(requests_mutex);
                requests.push_back(request.path);
            }
            if (unknown == Unknown::redirect_home) return response.set_redirect("/");
            // The path and a token of its own in every answer, as such pages have.
            response.status = unknown == Unknown::not_found ? 404 : 200;
            response.set_content("<title>Page not found</title><h1>Sorry</h1><p>There is no page at " +
                                     request.path + " on this site.</p><p>Reference " +
                                     std::to_string(++served) + "</p>",
                                 "text/html");
        });
        site.start();
        b = site.base_url();
    }

    test::ScanRun scan(std::vector<std::string> options = {})
    {
        std::vector<std::string> args{b + "/", "--detect-soft-404", "--summary", "-o",
                                      (work.path() / "report.xlsx").string()};
        args.insert(args.end(), options.begin(), options.end());
        return test::run_scan_to_end(args, {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()});
    }

    // The log line that names the address asked, and that address.
    [[nodiscard]] std::string asked(const test::ScanRun& run) const
    {
        const std::string prefix = "[SOFT 404] asking " + b + "/";
        for (const std::string& line : run.out)
            if (line.rfind(prefix, 0) == 0) return line.substr(std::string("[SOFT 404] asking ").size(),
                                                               line.find(',') - std::string("[SOFT 404] asking ").size());
        return {};
    }

    test::LocalServer site;
    std::string b;
    std::mutex requests_mutex;
    std::vector<std::string> requests;  // of unknown addresses, in order
    struct Request {
        std::string what;  // "HEAD /path"
        std::string user_agent;
        std::chrono::steady_clock::time_point at;
    };
    std::vector<Request> every;  // every request, in order
    std::atomic<int> served{0};
    test::TempDir work{"pelmox-soft-404-"};
    test::TempDir temp{"pelmox-soft-404-tmp-"};
};

TEST_F(Soft404Test, PagesThatAreTheSitesNotFoundPageAreSoft404s)
{
    serve(Unknown::echoed_page);
    const test::ScanRun run = scan({"--user-agent", "SoftCheck/1.0", "--delay", "0.5", "--json", "report.json"});
    ASSERT_EQ(run.status, 1) << run.err;

    const std::string address = asked(run);
    ASSERT_FALSE(address.empty());
    // Asked first, under the start URL's directory, probed (HEAD) and loaded (GET) with
    // the user agent, and the start URL only after the pause.
    std::unique_lock lock(requests_mutex);
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(b + requests[0], address);
    const std::string path = address.substr(b.size());
    ASSERT_GE(every.size(), 3u);
    EXPECT_EQ(every[0].what, "HEAD " + path);
    EXPECT_EQ(every[0].user_agent, "SoftCheck/1.0");
    const auto start = std::find_if(every.begin(), every.end(), [](const Request& r) { return r.what == "HEAD /"; });
    ASSERT_NE(start, every.end());
    const auto load = std::find_if(every.begin(), start, [&](const Request& r) { return r.what == "GET " + path; });
    ASSERT_NE(load, start) << "the address was not loaded before the start URL";
    EXPECT_EQ(load->user_agent, "SoftCheck/1.0");
    EXPECT_GE(start->at - load->at, std::chrono::milliseconds(500));
    lock.unlock();
    EXPECT_NE(std::find(run.out.begin(), run.out.end(),
                        "[SOFT 404] " + address + " \u2192 200: the site's not-found page, which each page visited is "
                        "compared with"),
              run.out.end());

    const json book = test::read_workbook(work.path() / "report.xlsx");
    const std::string why = "the same page as the answer to " + address + ", which does not exist";
    EXPECT_EQ(test::sheet_values(book, "Soft 404s"),
              json::array({json::array({b + "/old-page", why}), json::array({b + "/gone/deep", why})}));
    EXPECT_EQ(test::sheet_values(book, "Issues"),
              json::array({json::array({b + "/old-page", kIssue, "HIGH"}), json::array({b + "/gone/deep", kIssue, "HIGH"})}));
    // The address asked is no row of the URLs sheet.
    EXPECT_EQ(test::sheet_values(book, "URLs"),
              json::array({json::array({b, 200}), json::array({b + "/tea", 200}), json::array({b + "/old-page", 200}),
                           json::array({b + "/gone/deep", 200})}));
    const json summary = test::sheet_values(book, "Summary");
    ASSERT_EQ(summary.size(), 25u);
    EXPECT_EQ(summary[24], json::array({"Soft 404s", 2}));
    EXPECT_NE(run.err.find(", 2 soft 404s"), std::string::npos) << run.err;
    EXPECT_NE(std::find(run.out.begin(), run.out.end(), "[SOFT 404] " + b + "/old-page \u2192 " + why), run.out.end());

    EXPECT_EQ(test::json_schema_errors(work.path() / "report.json"), "");
    std::ifstream json_file(work.path() / "report.json");
    const json report = json::parse(json_file);
    EXPECT_EQ(report["summary"]["soft_404s"], 2);
    EXPECT_EQ(report["summary"]["broken_anchors"], nullptr);
}

// With several browsers the address is asked alone, before the first page, and the
// pages found are the same.
TEST_F(Soft404Test, WithThreeBrowsersTheAddressIsAskedFirstAndTheSamePagesAreFound)
{
    serve(Unknown::echoed_page);
    const test::ScanRun run = scan({"--browsers", "3"});
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string address = asked(run);
    {
        std::lock_guard lock(requests_mutex);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(b + requests[0], address);
    }
    const json book = test::read_workbook(work.path() / "report.xlsx");
    const std::string why = "the same page as the answer to " + address + ", which does not exist";
    EXPECT_EQ(test::sheet_values(book, "Soft 404s"),
              json::array({json::array({b + "/old-page", why}), json::array({b + "/gone/deep", why})}));
}

TEST_F(Soft404Test, ASiteThatAnswers404IsCheckedNoFurther)
{
    serve(Unknown::not_found);
    const test::ScanRun run = scan();
    // /old-page and /gone/deep are plain broken links.
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string address = asked(run);
    EXPECT_NE(std::find(run.out.begin(), run.out.end(),
                        "[SOFT 404] " + address + " \u2192 404: the site answers an address that does not exist as "
                        "it should; no soft 404 is looked for"),
              run.out.end());
    const json book = test::read_workbook(work.path() / "report.xlsx");
    EXPECT_EQ(test::sheet_values(book, "Soft 404s"), json::array());
    EXPECT_EQ(test::sheet_values(book, "Issues"), json::array());
    EXPECT_EQ(test::sheet_values(book, "Summary")[24], json::array({"Soft 404s", 0}));
}

TEST_F(Soft404Test, AddressesRedirectedWhereUnknownOnesGoAreSoft404sButNotThatPage)
{
    serve(Unknown::redirect_home);
    const test::ScanRun run = scan();
    ASSERT_EQ(run.status, 1) << run.err;
    const std::string address = asked(run);
    EXPECT_NE(std::find(run.out.begin(), run.out.end(),
                        "[SOFT 404] " + address + " \u2192 200, redirected to " + b +
                            ": each address that redirects there is a soft 404"),
              run.out.end());
    const json book = test::read_workbook(work.path() / "report.xlsx");
    const std::string why = "redirects to " + b + ", as an address that does not exist does";
    EXPECT_EQ(test::sheet_values(book, "Soft 404s"),
              json::array({json::array({b + "/old-page", why}), json::array({b + "/gone/deep", why})}));
}

TEST_F(Soft404Test, WhenRobotsTxtKeepsTheAddressOutTheCheckCannotRun)
{
    test::serve_page(site.server(), "/robots.txt", "User-agent: *\nDisallow: /shop/\nAllow: /shop/start\n");
    test::serve_page(site.server(), "/shop/start", R"(<a href="/shop/start/more">more</a>)");
    serve(Unknown::echoed_page);
    const test::ScanRun run = test::run_scan_to_end(
        {b + "/shop/start", "--detect-soft-404", "--robots", "-o", (work.path() / "report.xlsx").string()},
        {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()});
    ASSERT_EQ(run.status, 0) << run.err;
    bool told = false;
    for (const std::string& line : run.out)
        told = told || (line.rfind("[SOFT 404] " + b + "/shop/", 0) == 0 &&
                        line.find("\u2192 robots.txt keeps it out: soft 404s cannot be looked for") != std::string::npos);
    EXPECT_TRUE(told) << testing::PrintToString(run.out);
    // Nothing was asked under /shop/ but the start page and its link (the browser's own
    // /favicon.ico is not the check's).
    std::lock_guard lock(requests_mutex);
    for (const std::string& path : requests) {
        if (path.rfind("/shop/", 0) == 0) {
            EXPECT_EQ(path.rfind("/shop/start", 0), 0u) << path;
        }
    }
}

}  // namespace
}  // namespace pelmox
