// --check-resources with the real Chromium: each page's failed subresources as the
// browser's own log tells them (statuses, a closed port, another host, what a script
// asked for), their log lines, counts, sheet, "Found on" rows and Summary rows; and an
// https page's requests over http, to loopback and to hosts the browser holds to be
// elsewhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "collecting_observer.h"
#include "engine/scan_engine.h"
#include "local_server.h"
#include "report/spreadsheet_report.h"
#include "resource_site.h"
#include "scoped_env.h"
#include "switched_driver.h"
#include "temp_dir.h"
#include "trusted_tls.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using Json = nlohmann::json;
using Lines = std::vector<std::string>;

Lines resource_lines(const Lines& lines)
{
    Lines found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [](const std::string& line) { return line.starts_with("[RESOURCE"); });
    return found;
}

// The rows of one page sorted: the browser may ask for a page's resources in another
// order from one run to the next (its preload scanner, its priorities).
Json sorted_rows_of(const Json& rows, const std::string& page)
{
    std::vector<Json> of_page;
    for (const Json& row : rows)
        if (row.at(0) == page) of_page.push_back(row);
    std::sort(of_page.begin(), of_page.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
    return of_page;
}

std::vector<std::string> sheet_names(const Json& book)
{
    std::vector<std::string> names;
    for (const Json& sheet : book) names.push_back(sheet.at("name"));
    return names;
}

class ResourcesScanTest : public ::testing::Test {
protected:
    ScanEnd scan(const std::string& start, ScanOptions options)
    {
        options.report_path = report;
        ScanEngine engine(observer, write_workbook, options);
        EXPECT_TRUE(engine.start_scan(start));
        engine.crawl(start);
        EXPECT_EQ(observer.ends.size(), 1u);
        return observer.ends.empty() ? ScanEnd{} : observer.ends.back();
    }

    test::TempDir folder;
    std::filesystem::path report = folder.path() / "r.xlsx";
    test::CollectingObserver observer;
};

TEST_F(ResourcesScanTest, EachPagesFailedResourcesAreLoggedCountedAndListedInTheirSheet)
{
    test::ResourceSite site;
    ScanOptions options;
    options.check_resources = true;
    options.found_on = true;
    options.summary = true;
    options.max_depth = 1;  // the pages, not the images the harvest takes for links
    const ScanEnd end = scan(site.url("/"), options);

    const std::string home = site.url("");
    const std::string b = site.url("/b");
    const std::vector<Json> home_rows{
        {home, site.other_host_url("/missing.css"), "stylesheet", 404},
        {home, site.url("/missing.png"), "image", 404},
        {home, site.url("/boom.js"), "script", 500},
        {home, site.closed_url(), "fetch/xhr", "net::ERR_CONNECTION_REFUSED"},
        {home, site.url("/added.png"), "image", 404},
    };
    const std::vector<Json> b_rows{{b, site.url("/missing.png"), "image", 404},
                                   {b, site.url("/b-gone.png"), "image", 404}};

    Lines expected_lines;
    for (const auto* rows : {&home_rows, &b_rows})
        for (const Json& row : *rows)
            expected_lines.push_back("[RESOURCE " + (row[3].is_number() ? std::to_string(row[3].get<int>())
                                                                        : row[3].get<std::string>()) +
                                     "] " + row[1].get<std::string>() + " (on " + row[0].get<std::string>() + ")");
    Lines lines = resource_lines(observer.lines);
    // The pages in visiting order; within a page, any order.
    const auto first_of_b = std::find_if(lines.begin(), lines.end(),
                                         [&](const std::string& line) { return line.ends_with("(on " + b + ")"); });
    EXPECT_TRUE(std::all_of(first_of_b, lines.end(), [&](const std::string& l) { return l.ends_with("(on " + b + ")"); }));
    std::sort(lines.begin(), lines.end());
    std::sort(expected_lines.begin(), expected_lines.end());
    EXPECT_EQ(lines, expected_lines);

    ASSERT_EQ(end.outcome, ScanEnd::Outcome::report_saved);
    EXPECT_EQ(end.checks.broken_resources, 7u);
    EXPECT_EQ(end.checks.mixed_content, 0u);

    const Json book = test::read_workbook(report);
    EXPECT_EQ(sheet_names(book),
              (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Found on", "Skipped", "Resources",
                                        "Summary"}));
    const Json rows = test::sheet_values(book, "Resources");
    ASSERT_EQ(rows.size(), home_rows.size() + b_rows.size());
    EXPECT_EQ(rows.at(0).at(0), home) << "the pages in the URLs sheet's order";
    EXPECT_EQ(rows.back().at(0), b);
    EXPECT_EQ(sorted_rows_of(rows, home), sorted_rows_of(home_rows, home));
    EXPECT_EQ(sorted_rows_of(rows, b), sorted_rows_of(b_rows, b));

    // The image that failed on both pages (and is a link of both) has its two rows
    // together in "Found on", once each.
    const Json found_on = test::sheet_values(book, "Found on");
    const Json missing = site.url("/missing.png");
    std::vector<Json> pages_of_missing;
    for (std::size_t i = 0; i < found_on.size(); ++i)
        if (found_on[i].at(0) == missing && found_on[i].at(1) == 404) pages_of_missing.push_back(found_on[i].at(2));
    EXPECT_EQ(pages_of_missing, (std::vector<Json>{home, b}));
    EXPECT_NE(std::find(found_on.begin(), found_on.end(), Json{site.closed_url(), "net::ERR_CONNECTION_REFUSED", home}),
              found_on.end());

    const Json summary = test::sheet_values(book, "Summary");
    EXPECT_NE(std::find(summary.begin(), summary.end(), Json{"Broken resources", 7}), summary.end());
    EXPECT_NE(std::find(summary.begin(), summary.end(), Json{"Mixed content", 0}), summary.end());
}

TEST_F(ResourcesScanTest, WithoutTheOptionNothingOfTheResourcesIsToldOrWritten)
{
    test::ResourceSite site;
    ScanOptions options;
    options.max_depth = 1;
    const ScanEnd end = scan(site.url("/"), options);
    EXPECT_TRUE(resource_lines(observer.lines).empty());
    EXPECT_FALSE(end.checks.broken_resources);
    EXPECT_FALSE(end.checks.mixed_content);
    EXPECT_EQ(sheet_names(test::read_workbook(report)),
              (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Skipped"}));
}

// An https page on the test's trusted server asks for an image and a script over http
// (loopback, which the browser itself does not block) and an image over https.
TEST_F(ResourcesScanTest, AnHttpsPagesRequestsOverHttpAreMixedContentWhateverBecameOfThem)
{
    test::LocalServer plain;
    plain.server().Get("/pic.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("not really a picture", "image/png");
    });
    plain.start();
    test::TrustedTlsServer secure;
    secure.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<img src=\"" + plain.base_url() + "/pic.png\"><script src=\"" + plain.base_url() +
                            "/gone.js\"></script><img src=\"/fine.png\">",
                        "text/html; charset=utf-8");
    });
    secure.server().Get("/fine.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("not really a picture", "image/png");
    });
    secure.start();
    const test::ScopedEnv home("HOME", secure.home().string());
    // The status probe trusts the test's authority as a user's own is trusted.
    const test::ScopedEnv authorities("CURL_CA_BUNDLE", secure.authority_file().string());

    ScanOptions options;
    options.check_resources = true;
    options.max_urls = 1;
    const ScanEnd end = scan(secure.base_url() + "/", options);

    const std::string page = secure.base_url();
    const Json book = test::read_workbook(report);
    const Json urls = test::sheet_values(book, "URLs");
    ASSERT_GE(urls.size(), 1u);
    EXPECT_EQ(urls.at(0).at(0), page);
    EXPECT_EQ(urls.at(0).at(1), 200);
    const Json rows = test::sheet_values(book, "Resources");
    EXPECT_EQ(sorted_rows_of(rows, page),
              sorted_rows_of(Json::array({Json{page, plain.base_url() + "/pic.png", "image", "mixed content"},
                                          Json{page, plain.base_url() + "/gone.js", "script", "mixed content (404)"}}),
                             page));
    EXPECT_EQ(end.checks.mixed_content, 2u);
    EXPECT_EQ(end.checks.broken_resources, 0u);
}

// To Chromium, http from loopback is trustworthy; http from a host of another name is
// not, whatever it resolves to. With test host names mapped to loopback in the browser
// alone, an https page's http script and fetch are blocked as on the web, and its http
// image (which browsers upgrade to https on their own) is loaded as written: the row
// keeps the address that the page asked for.
TEST_F(ResourcesScanTest, TheBrowsersOwnMixedContentBlockingIsNamedAndImagesAreNotUpgraded)
{
    test::LocalServer plain;
    std::mutex asked_mutex;
    std::vector<std::string> asked;
    plain.server().set_pre_routing_handler([&](const httplib::Request& request, httplib::Response&) {
        const std::lock_guard lock(asked_mutex);
        asked.push_back(request.get_header_value("Host") + request.path);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    for (const char* path : {"/pic.png", "/app.js", "/data"})
        plain.server().Get(path, [](const httplib::Request&, httplib::Response& res) {
            res.set_content("/* nothing */", "text/plain");
        });
    plain.start();
    const std::string port = std::to_string(plain.port());
    const std::string image = "http://img.mixed.test:" + port + "/pic.png";
    const std::string script = "http://js.mixed.test:" + port + "/app.js";
    const std::string data = "http://api.mixed.test:" + port + "/data";
    test::TrustedTlsServer secure;
    secure.server().Get("/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<img src=\"" + image + "\"><script src=\"" + script + "\"></script><script>fetch('" + data +
                            "').catch(() => {});</script>",
                        "text/html; charset=utf-8");
    });
    secure.start();
    const test::ScopedEnv authorities("CURL_CA_BUNDLE", secure.authority_file().string());
    test::SwitchedDriver driver({"--host-resolver-rules=MAP *.mixed.test 127.0.0.1"},
                                {"HOME=" + secure.home().string()});

    ScanOptions options;
    options.check_resources = true;
    options.max_urls = 1;
    options.webdriver_url = driver.endpoint();
    const ScanEnd end = scan(secure.base_url() + "/", options);

    const std::string page = secure.base_url();
    const Json rows = test::sheet_values(test::read_workbook(report), "Resources");
    EXPECT_EQ(sorted_rows_of(rows, page),
              sorted_rows_of(Json::array({Json{page, image, "image", "mixed content"},
                                          Json{page, script, "script", "mixed content (blocked: mixed-content)"},
                                          Json{page, data, "fetch/xhr", "mixed content (blocked: mixed-content)"}}),
                             page))
        << ::testing::PrintToString(observer.lines);
    EXPECT_EQ(end.checks.mixed_content, 3u);
    const std::lock_guard lock(asked_mutex);
    EXPECT_EQ(asked, std::vector<std::string>{"img.mixed.test:" + port + "/pic.png"})
        << "only the image reaches the site, over http as written";
}

}  // namespace
}  // namespace pelmox
