// The sheet "Found on" of a real scan (pelmox-scan with the real Chromium): every broken
// URL with each page that links to it, for a site whose broken link stands on several
// pages, once more on one of them, and behind a fragment or a trailing slash.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "local_server.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using nlohmann::json;

json text(const std::string& value) { return json::array({"s", value}); }
json number(int value) { return json::array({"n", value}); }

class FoundOnTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page("/", R"(<a href="/p1">1</a> <a href="/p2">2</a> <a href="/p3">3</a> <a href="/gone">gone</a>
                     <a href="/gone#again">gone again</a>)");
        page("/p1", R"(<a href="/gone">gone</a> <a href="/gone">twice</a> <a href="/failing">500</a>
                       <a href="/p2">2</a> <a href="/">home</a>)");
        page("/p2", R"(<a href="/p3">3</a> <a href="/bad-page">bad</a>)");
        page("/p3", R"(<a href="/gone/">gone</a> <a href="/failing">500</a> <a href="/p3">itself</a>)");
        page("/gone", "<p>no such page</p>", 404);
        page("/failing", R"(<a href="/gone">gone</a>)", 500);
        // Links to itself, then one that cannot be parsed: an issue on a page of status 200.
        page("/bad-page", R"(<a href="/p1">1</a> <a href="/bad-page">itself</a> <a href="http://[::1/x">bad</a>)");
        site.start();
    }

    void page(const std::string& path, const std::string& html, int status = 200)
    {
        site.server().Get(path, [html, status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(html, "text/html");
        });
    }

    test::LocalServer site;
    test::TempDir work{"pelmox-found-on-"};
    test::TempDir temp{"pelmox-found-on-tmp-"};
};

TEST_F(FoundOnTest, ListsEachBrokenUrlWithThePagesThatLinkToIt)
{
    const std::filesystem::path report = work.path() / "report.xlsx";
    const test::ScanRun scan = test::run_scan_to_end({site.base_url() + "/", "--found-on", "-o", report.string()},
                                                     {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()});
    ASSERT_EQ(scan.status, 1);

    const json sheets = test::read_workbook(report);
    std::vector<std::string> names;
    for (const json& sheet : sheets) names.push_back(sheet["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Found on"}));

    const std::string b = site.base_url();
    const json gone = text(b + "/gone"), failing = text(b + "/failing"), bad = text(b + "/bad-page");
    // In the URLs sheet's order (gone, failing, bad-page), each with its pages in visiting
    // order (/, p1, p2, p3, gone, failing, bad-page), each pair once.
    const json expected = json::array({
        json::array({gone, number(404), text(b)}),
        json::array({gone, number(404), text(b + "/p1")}),
        json::array({gone, number(404), text(b + "/p3")}),
        json::array({gone, number(404), failing}),
        json::array({failing, number(500), text(b + "/p1")}),
        json::array({failing, number(500), text(b + "/p3")}),
        json::array({bad, number(200), text(b + "/p2")}),
        json::array({bad, number(200), bad}),
    });
    ASSERT_EQ(sheets.size(), 5u);
    EXPECT_EQ(sheets[4]["rows"], expected);

    // The journal it needed was a temporary one, and is gone; the working folder holds
    // the report alone.
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
        EXPECT_EQ(entry.path().filename().string().find("pelmox-journal"), std::string::npos) << entry.path();
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), {}), 1);
}

}  // namespace
}  // namespace pelmox
