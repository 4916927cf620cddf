// --check-anchors end to end: pelmox-scan with the real Chromium on a loopback site whose
// anchors are built by a script, written as a names, percent-encoded, or not element
// names at all, linked from pages visited before and after the page they point into. The
// sheet "Anchors", "Found on", the Summary's rows, the JSON and JUnit reports and the log
// are read back; without the option the same site's report has none of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

class AnchorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The home page links into /doc before /doc is visited, and to itself.
        test::serve_page(site.server(), "/", R"(<h1 id="local">Home</h1>
            <a href="/doc#built">built by a script</a>
            <a href="/doc#gone">not there</a>
            <a href="/doc#gone">not there, again</a>
            <a href="/doc#legacy">an a name</a>
            <a href="/doc#caf%C3%A9">percent-encoded</a>
            <a href="/doc#a b">a space, encoded by the browser's rules</a>
            <a href="/doc#intemplate">only in a template</a>
            <a href="/doc#divname">a name on a div</a>
            <a href="/doc#top">top</a> <a href="/doc#TOP">TOP</a> <a href="/doc#">empty</a>
            <a href="/doc#/route">route</a> <a href="/doc#!route">hash-bang</a>
            <a href="/doc#:~:text=Chapter">text fragment</a>
            <a href="/outside#x">kept out by --exclude</a>
            <a href="#local">here</a> <a href="#nowhere">nowhere here</a>
            <a href="/plain">no fragment</a>
            <a href="/guide.html#setup">a page whose address ends in .html</a>
            <a href="/guide.html#teardown">not on it</a>)");
        // Its anchors: one added by its script after load, an a name, ids in UTF-8 and
        // with a space; one only inside a template and a name on a div, which do not count.
        test::serve_page(site.server(), "/doc", R"(<html><head><title>Doc</title></head><body>
            <a name="legacy"></a><span id="café">café</span><span id="a b">ab</span>
            <template><p id="intemplate">inert</p></template><div name="divname">div</div>
            <p>Chapter one</p>
            <a href="/#local">home's heading</a> <a href="/#late-missing">not on home</a>
            <a href="/late#late-gone">to a later page</a> <a href="/late#here">there</a>
            <script>
              window.addEventListener('load', () => {
                const heading = document.createElement('h2');
                heading.id = 'built';
                heading.textContent = 'Built';
                document.body.appendChild(heading);
              });
            </script></body></html>)");
        test::serve_page(site.server(), "/late", R"(<p id="here">here</p>)");
        test::serve_page(site.server(), "/guide.html", R"(<h2 id="setup">Setup</h2>)");
        test::serve_page(site.server(), "/plain", "<p>plain</p>");
        test::serve_page(site.server(), "/outside", "<p>outside</p>");
        site.start();
        b = site.base_url();
    }

    test::ScanRun scan(std::vector<std::string> options)
    {
        std::vector<std::string> args{b + "/", "--exclude", "/outside", "-o", (work.path() / "report.xlsx").string()};
        args.insert(args.end(), options.begin(), options.end());
        return test::run_scan_to_end(args, {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()});
    }

    [[nodiscard]] static std::vector<std::string> names_of(const json& book)
    {
        std::vector<std::string> names;
        for (const json& sheet : book) names.push_back(sheet["name"]);
        return names;
    }

    test::LocalServer site;
    std::string b;
    test::TempDir work{"pelmox-anchors-"};
    test::TempDir temp{"pelmox-anchors-tmp-"};
};

TEST_F(AnchorsTest, BrokenAnchorsGetTheirSheetLogLinesCountsAndExitStatus)
{
    const test::ScanRun run = scan({"--check-anchors", "--found-on", "--summary", "--json", "report.json",
                                    "--junit", "report.xml"});
    ASSERT_EQ(run.status, 1) << run.err;

    const json book = test::read_workbook(work.path() / "report.xlsx");
    EXPECT_EQ(names_of(book), (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Found on",
                                                        "Skipped", "Anchors", "Summary"}));
    // In the URLs sheet's order of the pages linked (/, /doc, /late), and for one of them
    // in the order of the pages the links are on; each pair once.
    const json anchors = json::array({
        json::array({b, "nowhere", b}),
        json::array({b, "late-missing", b + "/doc"}),
        json::array({b + "/doc", "gone", b}),
        json::array({b + "/doc", "intemplate", b}),
        json::array({b + "/doc", "divname", b}),
        json::array({b + "/guide.html", "teardown", b}),
        json::array({b + "/late", "late-gone", b + "/doc"}),
    });
    EXPECT_EQ(test::sheet_values(book, "Anchors"), anchors);

    // "Found on" lists them after the broken URLs (none here), by the page each link is on.
    json found_on = json::array();
    for (const json& row : anchors)
        found_on.push_back(json::array({row[0].get<std::string>() + "#" + row[1].get<std::string>(),
                                        "missing anchor", row[2]}));
    EXPECT_EQ(test::sheet_values(book, "Found on"), found_on);

    // Rows 21 and 22 of the Summary; row 20 (external links, not checked) stays empty.
    const json summary = test::sheet_values(book, "Summary");
    ASSERT_GE(summary.size(), 22u);
    EXPECT_EQ(summary[19], json::array());
    EXPECT_EQ(summary[20], json::array({"Broken anchors", 7}));
    // /doc#/route, #!route, #:~:text=, and /outside, which the scan does not visit.
    EXPECT_EQ(summary[21], json::array({"Anchors not checked", 4}));

    EXPECT_NE(std::find(run.out.begin(), run.out.end(),
                        "[ANCHOR] " + b + "/doc#gone \u2192 missing (on " + b + ")"),
              run.out.end());
    EXPECT_NE(std::find(run.out.begin(), run.out.end(),
                        "[ANCHOR] " + b + "#late-missing \u2192 missing (on " + b + "/doc)"),
              run.out.end());
    EXPECT_NE(run.err.find("7 broken anchors, 4 anchors not checked"), std::string::npos) << run.err;

    EXPECT_EQ(test::json_schema_errors(work.path() / "report.json"), "");
    EXPECT_EQ(test::xml_schema_errors(work.path() / "report.xml"), "");
    std::ifstream json_file(work.path() / "report.json");
    const json report = json::parse(json_file);
    EXPECT_EQ(report["summary"]["broken_anchors"], 7);
    EXPECT_EQ(report["summary"]["anchors_not_checked"], 4);
    const auto sheet = std::find_if(report["sheets"].begin(), report["sheets"].end(),
                                    [](const json& s) { return s["name"] == "Anchors"; });
    ASSERT_NE(sheet, report["sheets"].end());
    EXPECT_EQ((*sheet)["columns"], json::array({"URL", "Fragment", "Found on"}));
    EXPECT_EQ((*sheet)["rows"], anchors);

    std::ifstream junit_file(work.path() / "report.xml");
    const std::string junit((std::istreambuf_iterator<char>(junit_file)), std::istreambuf_iterator<char>());
    EXPECT_NE(junit.find(R"(<testsuite name="Anchors" tests="7" failures="7")"), std::string::npos) << junit;
    EXPECT_NE(junit.find("Anchors: Fragment gone, Found on " + b), std::string::npos) << junit;
}

TEST_F(AnchorsTest, SeveralBrowsersGiveTheSheetOfOne)
{
    ASSERT_EQ(scan({"--check-anchors"}).status, 1);
    const json one = test::read_workbook(work.path() / "report.xlsx");
    ASSERT_EQ(scan({"--check-anchors", "--browsers", "3"}).status, 1);
    const json three = test::read_workbook(work.path() / "report.xlsx");
    EXPECT_EQ(test::sheet_values(three, "Anchors"), test::sheet_values(one, "Anchors"));
    EXPECT_EQ(test::sheet_values(one, "Anchors").size(), 7u);
}

TEST_F(AnchorsTest, WithoutTheOptionTheReportIsTodays)
{
    const test::ScanRun run = scan({"--summary"});
    ASSERT_EQ(run.status, 0) << run.err;
    const json book = test::read_workbook(work.path() / "report.xlsx");
    EXPECT_EQ(names_of(book), (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Skipped", "Summary"}));
    EXPECT_EQ(test::sheet_values(book, "Summary").size(), 19u);
    EXPECT_EQ(test::sheet_values(book, "Files"), json::array({json::array({b + "/guide.html"})}));
    for (const std::string& line : run.out) EXPECT_EQ(line.rfind("[ANCHOR]", 0), std::string::npos) << line;
    EXPECT_EQ(run.err.find("broken anchors"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace pelmox
