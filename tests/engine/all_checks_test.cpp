// The three page checks at once (--check-anchors, --check-resources, --detect-soft-404),
// with every report beside the workbook: each check keeps its own sheet in its place,
// its own Summary row, its own count on the summary line and in the JSON report, and its
// own JUnit suite (a soft 404 fails its URL's case); "Found on" holds each kind once. A site of three pages: the home page
// with a broken image and links to a missing anchor and to an address the site does not
// have, which it answers with its not-found page (200).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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

class AllChecksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        httplib::Server& server = site.server();
        test::serve_page(server, "/", R"(<title>Home</title><h1 id="top-heading">Welcome</h1>
            <img src="/missing.png"><a href="/doc#gone">gone</a> <a href="/doc#here">here</a>
            <a href="/retired">retired</a>)");
        test::serve_page(server, "/doc", R"(<title>Doc</title><p id="here">Here.</p>)");
        server.Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
            if (request.path == "/missing.png") {
                response.status = 404;
                return;
            }
            response.set_content("<title>Not found</title><p>No page at " + request.path + ".</p>", "text/html");
        });
        site.start();
        b = site.base_url();
    }

    test::LocalServer site;
    std::string b;
    test::TempDir work{"pelmox-all-checks-"};
    test::TempDir temp{"pelmox-all-checks-tmp-"};
};

TEST_F(AllChecksTest, EachCheckKeepsItsSheetRowCountAndSuite)
{
    const test::ScanRun run = test::run_scan_to_end(
        {b + "/", "--check-anchors", "--check-resources", "--detect-soft-404", "--found-on", "--summary", "-o",
         (work.path() / "report.xlsx").string(), "--json", "report.json", "--junit", "report.xml"},
        {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()});
    ASSERT_EQ(run.status, 1) << run.err;

    const json book = test::read_workbook(work.path() / "report.xlsx");
    std::vector<std::string> names;
    for (const json& sheet : book) names.push_back(sheet["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Found on", "Resources",
                                               "Anchors", "Soft 404s", "Summary"}));
    EXPECT_EQ(test::sheet_values(book, "Resources"),
              json::array({json::array({b, b + "/missing.png", "image", 404})}));
    EXPECT_EQ(test::sheet_values(book, "Anchors"), json::array({json::array({b + "/doc", "gone", b})}));
    const json soft_404s = test::sheet_values(book, "Soft 404s");
    ASSERT_EQ(soft_404s.size(), 1u) << soft_404s;
    EXPECT_EQ(soft_404s[0][0], b + "/retired");
    EXPECT_EQ(test::sheet_values(book, "Found on"),
              json::array({json::array({b + "/missing.png", 404, b}), json::array({b + "/retired", 200, b}),
                           json::array({b + "/doc#gone", "missing anchor", b})}));

    // Rows 20 to 25: external links were not checked, so row 20 stays empty.
    const json summary = test::sheet_values(book, "Summary");
    ASSERT_GE(summary.size(), 25u) << summary;
    EXPECT_EQ(summary[19], json::array());
    EXPECT_EQ(summary[20], json::array({"Broken anchors", 1}));
    EXPECT_EQ(summary[21], json::array({"Anchors not checked", 0}));
    EXPECT_EQ(summary[22], json::array({"Broken resources", 1}));
    EXPECT_EQ(summary[23], json::array({"Mixed content", 0}));
    EXPECT_EQ(summary[24], json::array({"Soft 404s", 1}));

    EXPECT_NE(run.err.find("1 broken anchors, 0 anchors not checked, 1 resources broken, 0 mixed content, 1 soft 404s"),
              std::string::npos)
        << run.err;

    EXPECT_EQ(test::json_schema_errors(work.path() / "report.json"), "");
    std::ifstream json_file(work.path() / "report.json");
    const json report = json::parse(json_file);
    const json& figures = report["summary"];
    EXPECT_EQ(figures["broken_anchors"], 1);
    EXPECT_EQ(figures["broken_resources"], 1);
    EXPECT_EQ(figures["mixed_content"], 0);
    EXPECT_EQ(figures["soft_404s"], 1);
    EXPECT_EQ(figures["broken_external"], nullptr);
    EXPECT_EQ(report["resources"].size(), 1u);

    EXPECT_EQ(test::xml_schema_errors(work.path() / "report.xml"), "");
    std::ifstream junit_file(work.path() / "report.xml");
    const std::string junit((std::istreambuf_iterator<char>(junit_file)), std::istreambuf_iterator<char>());
    // A soft 404 is an issue of its URL, and fails that URL's case.
    for (const std::string& part : {std::string(R"(<testsuite name="Anchors" tests="1" failures="1")"),
                                    std::string(R"(<testsuite name="Resources" tests="1" failures="1")"),
                                    R"(<testcase name=")" + b + R"(/retired" classname="URLs" time="0">)" +
                                        "\n      <failure message=\"soft 404: "})
        EXPECT_NE(junit.find(part), std::string::npos) << part << "\n" << junit;
}

}  // namespace
}  // namespace pelmox
