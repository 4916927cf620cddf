// The JSON report: valid against docs/report.schema.json, row for row the workbook's
// sheets, and valid JSON whatever bytes the site sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "files.h"
#include "report/json_report.h"
#include "report/spreadsheet_report.h"
#include "sample_findings.h"
#include "schema_check.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Writes findings built in memory as a JSON report and checks the file that lands on disk. Most
// tests go through written(), which writes, validates against the schema and returns the parsed
// document; two call the writer directly, one because it needs the raw text and the other because
// it expects an exception. The widest test also writes the same findings as a workbook and
// compares both outputs through as_rows(), so a difference between the formats shows up as a
// failed row. GoogleTest builds a new fixture for each test, so no test sees another's files.
class JsonReport : public ::testing::Test {
protected:
    [[nodiscard]] Json written(const ScanFindings& findings, const ReportHeader& header = {"tests 1.0"})
    {
        write_json_report(findings, header, json_);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. After a schema error the parse below still runs, and throws if the text
        // is not JSON at all.
        EXPECT_EQ(test::json_schema_errors(json_), "");
        std::ifstream in(json_);
        return Json::parse(in);
    }

    // Must stay first: members are initialised in the order they are declared, and both paths are
    // built from it.
    const test::TempDir dir_;
    const fs::path json_ = dir_.path() / "report.json";
    const fs::path book_ = dir_.path() / "report.xlsx";
};

// The JSON's rows of one list as the workbook's rows: the named fields' values in order,
// a null (a link not probed) left out as the workbook leaves its cell empty.
[[nodiscard]] Json as_rows(const Json& items, std::initializer_list<const char*> fields)
{
    // An explicit array, since a default Json is null and an empty list would then not equal the
    // workbook's empty array.
    Json rows = Json::array();
    for (const Json& item : items) {
        Json row = Json::array();
        // at() throws for a missing key, so a field the writer forgot fails the test, while a null
        // one only shortens the row: the mailto link gives one value, the link with 410 gives two.
        for (const char* field : fields)
            if (!item.at(field).is_null()) row.push_back(item.at(field));
        rows.push_back(row);
    }
    return rows;
}

TEST_F(JsonReport, HoldsEveryRowOfTheWorkbookWithTheSummaryAndTheOptions)
{
    const ScanFindings findings = test::sample_findings();
    write_workbook(findings, book_);
    const Json book = test::read_workbook(book_);
    const Json report =
        written(findings, {"pelmox-scan 9.9",
                           {{"check-external", true}, {"max-urls", 50LL}, {"delay", 0.5},
                            {"include", std::vector<std::string>{"\\d+"}}, {"webdriver", std::string("http://***@grid:4444")}}});

    EXPECT_EQ(as_rows(report["urls"], {"url", "status"}), test::sheet_values(book, "URLs"));
    EXPECT_EQ(as_rows(report["issues"], {"url", "message", "severity"}), test::sheet_values(book, "Issues"));
    EXPECT_EQ(as_rows(report["external"], {"url", "status"}), test::sheet_values(book, "External"));
    EXPECT_EQ(as_rows(report["files"], {"url"}), test::sheet_values(book, "Files"));
    EXPECT_EQ(as_rows(report["skipped"], {"url", "reason"}), test::sheet_values(book, "Skipped"));
    // Fatal, because the lines below index the first sheet.
    ASSERT_EQ(report["sheets"].size(), 1u);
    EXPECT_EQ(report["sheets"][0]["name"], "Found on");
    EXPECT_EQ(report["sheets"][0]["columns"], Json::array({"URL", "Status", "Found on"}));
    EXPECT_EQ(report["sheets"][0]["rows"], test::sheet_values(book, "Found on"));
    // as_rows() drops nulls, so the explicit null of the link that was not probed is checked here
    // on the item itself.
    EXPECT_EQ(report["external"][2], Json({{"url", "mailto:someone@site.test"}, {"status", nullptr}}));

    EXPECT_EQ(report["version"], kJsonReportVersion);
    EXPECT_EQ(report["generator"], "pelmox-scan 9.9");
    EXPECT_EQ(report["start_url"], "https://site.test/");
    // The sample starts 1,700,000,000,250 ms after the epoch and ends 3,000 ms later; the
    // milliseconds must survive.
    EXPECT_EQ(report["started"], "2023-11-14T22:13:20.250Z");
    EXPECT_EQ(report["ended"], "2023-11-14T22:13:23.250Z");
    EXPECT_EQ(report["options"], Json::parse(R"({"check-external": true, "max-urls": 50, "delay": 0.5,
                                                 "include": ["\\d+"], "webdriver": "http://***@grid:4444"})"));
    const Json& summary = report["summary"];
    EXPECT_EQ(summary["duration_seconds"], 3.0);
    // 6 visited URLs in 3 seconds.
    EXPECT_EQ(summary["urls_per_second"], 2.0);
    EXPECT_EQ(summary["broken"], 4) << "404, 999, ERR, and the issue of a 200";
    EXPECT_EQ(summary["broken_external"], 1);
    // Classes go by status alone: the crashed page answered 200 and so counts under 2xx, although
    // its issue makes it broken.
    EXPECT_EQ(summary["status_classes"]["urls"],
              Json::parse(R"({"2xx": 2, "3xx": 1, "4xx": 1, "5xx": 0, "Other": 1, "ERR": 1})"));
    // Adds up to 2 for three links, as the one without a status belongs to no class.
    EXPECT_EQ(summary["status_classes"]["external"],
              Json::parse(R"({"2xx": 1, "3xx": 0, "4xx": 1, "5xx": 0, "Other": 0, "ERR": 0})"));
}

TEST_F(JsonReport, AScanWithoutTimesOrCheckedLinksHasNullsWhereTheyWouldBe)
{
    ScanFindings findings;
    findings.results = {{"https://site.test", 200}};
    findings.external = {"https://other.test/"};
    findings.scan.start_url = "https://site.test/";
    const Json report = written(findings);
    EXPECT_TRUE(report["started"].is_null() && report["ended"].is_null());
    EXPECT_TRUE(report["summary"]["duration_seconds"].is_null());
    EXPECT_TRUE(report["summary"]["broken_external"].is_null());
    // Null, not six zeros: a reader can tell "not checked" from "checked and nothing found".
    EXPECT_TRUE(report["summary"]["status_classes"]["external"].is_null());
    EXPECT_EQ(report["external_checked"], false);
    EXPECT_EQ(report["external"], Json::parse(R"([{"url": "https://other.test/", "status": null}])"));
    EXPECT_EQ(report["sheets"], Json::array());
    EXPECT_EQ(report["skipped"], Json::array());
}

TEST_F(JsonReport, BytesThatAreNotUtf8BecomeReplacementsAndEverythingElseComesBack)
{
    const std::string kept = "https://site.test/\"quoted\"\\back\tslash\x01\x1f/\u00e9\u65e5\U0001F600";
    ScanFindings findings;
    findings.results = {{kept, 200}, {"https://site.test/\xff\xfe bad \xc3", 200}};
    findings.issues = {{kept, "line one\nline two"}};
    const Json report = written(findings);
    EXPECT_EQ(report["urls"][0]["url"], kept);
    // One replacement per bad byte here: 0xFF and 0xFE can't occur in UTF-8, and the final 0xC3 is
    // a lead byte with nothing after it.
    EXPECT_EQ(report["urls"][1]["url"], "https://site.test/\uFFFD\uFFFD bad \uFFFD");
    EXPECT_EQ(report["issues"][0]["message"], "line one\nline two");
}

TEST_F(JsonReport, IsStreamedOneRowALineSoThatLineToolsCanReadIt)
{
    ScanFindings findings;
    findings.results = {{"https://site.test", 200}, {"https://site.test/a", 404}};
    write_json_report(findings, {"tests"}, json_);
    const std::string text = test::file_text(json_);
    // The newlines on both sides show that the row has a line to itself. It is the last of its
    // list, so no comma follows.
    EXPECT_NE(text.find("\n{\"url\":\"https://site.test/a\",\"status\":404}\n"), std::string::npos) << text;
}

TEST_F(JsonReport, AFailureMidwayLeavesTheOlderReportAndNoTemporaryFile)
{
    {
        // The inner block closes the stream, so the text is on disk before the writer runs.
        std::ofstream older(json_);
        older << "older";
    }
    ScanFindings findings = test::sample_findings();
    // Stands behind the sample's own sheet and throws as soon as its rows are asked for.
    findings.optional_sheets.push_back({"Breaks", [](const ScanFindings&, const SheetRowSink&) {
                                            throw std::runtime_error("the journal went away");
                                        }});
    EXPECT_THROW(write_json_report(findings, {"tests"}, json_), std::runtime_error);
    EXPECT_EQ(test::file_text(json_), "older");
    EXPECT_EQ(test::folder_entries(dir_.path()).size(), 1u) << "no temporary file is left";
}

}  // namespace
}  // namespace pelmox
