// The sheet "Summary", written by the report and read back with openpyxl, its chart
// from the package's own XML.

#include <gtest/gtest.h>
#include <time.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "report/spreadsheet_report.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::read_charts;
using test::read_workbook;
using test::sheet_rows;

// Checks the Summary sheet by writing a hand-filled ScanFindings to a real workbook and comparing
// what an outside reader gets back. Cells are compared as pairs of a type letter and a value,
// built by the small helpers here. The fixture fills the findings and holds the time zone fixed; a
// test may change some fields, then calls write_workbook and reads the same path back, cells and
// chart separately. Writing must happen while the fixture lives, since the expected times are
// local to its zone.
[[nodiscard]] json text(const std::string& value) { return json::array({"s", value}); }
// Takes a double even for counts: nlohmann::json compares integers and floats by value, so
// number(2) equals a 2 read back as an integer.
[[nodiscard]] json number(double value) { return json::array({"n", value}); }
[[nodiscard]] json date(const std::string& iso) { return json::array({"d", iso}); }

// A label in A and its value in B; an empty value leaves the row with its label only.
[[nodiscard]] json labelled(const std::string& label, const json& value = nullptr)
{
    // Only a null value drops the second cell; number(0) is an array, so a duration of zero still
    // shows. json::array is spelled out because a braced list of pairs that each start with a
    // string would be taken for an object.
    return value.is_null() ? json::array({text(label)}) : json::array({text(label), value});
}

// The local time zone for the life of the object; a zone of half hours that no machine
// is set to tells local time from UTC and from whole-hour mistakes.
class ScopedZone {
public:
    // tzset() has to follow the change of TZ, because the C library takes the zone from the
    // variable at that call.
    explicit ScopedZone(const std::string& zone) : env_(std::in_place, "TZ", zone) { tzset(); }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;
    ~ScopedZone()
    {
        // The optional makes this order possible: a plain member would be destroyed only after the
        // destructor body, and tzset() would then still see the test's zone.
        env_.reset();
        tzset();
    }

private:
    std::optional<test::ScopedEnv> env_;
};

// 2025-03-01 08:53:05 UTC: 14:23:05 at UTC+05:30.
const std::chrono::system_clock::time_point kStarted{1'740'819'185s};

class SummarySheet : public ::testing::Test {
protected:
    // Ten URLs, two in each class but 5xx and ERR; six external links, one of another
    // scheme that no probe takes; a "Found on"-like optional sheet, and skipped URLs.
    SummarySheet()
    {
        // By class this gives 2xx 2, 3xx 2, 4xx 2, 5xx 1 and ERR 1; 999 and 101 both fall under
        // Other, which makes the ten.
        findings_.results = {{"https://a.test/", 200},       {"https://a.test/about", 200},
                             {"https://a.test/old", 301},    {"https://a.test/moved", 302},
                             {"https://a.test/missing", 404}, {"https://a.test/gone", 410},
                             {"https://a.test/broken", 500}, {"https://a.test/odd", 999},
                             {"https://a.test/early", 101},  {"https://a.test/down", kStatusError}};
        findings_.issues = {{"https://a.test/broken", "a script failed", kSeverityHigh},
                            {"https://a.test/down", "Timeout was reached", kSeverityHigh}};
        findings_.external = {"https://b.test/",     "https://c.test/down", "mailto:x@c.test",
                              "https://d.test/gone", "https://e.test/odd",  "https://f.test/old"};
        // Runs parallel to external by index: the error belongs to c.test/down. The mail address
        // has no status, so the class column adds up to 5 for six links.
        findings_.external_status = {200, kStatusError, std::nullopt, 404, 999, 301};
        findings_.files = {"https://a.test/f.pdf"};
        findings_.optional_sheets.push_back({"Found on", [](const ScanFindings&, const SheetRowSink& add) {
                                                 add(std::array<SheetCell, 3>{std::string_view("https://a.test/gone"),
                                                                              410, std::string_view("https://a.test/")});
                                             }});
        findings_.skipped = {{"https://a.test/private", SkipReason::robots},
                             {"https://a.test/deep", SkipReason::max_depth}};
        findings_.skipped_sheet = true;
        // 312.5 seconds is 5 min 12.5 s, so the scan ends at 14:28:17.5 local time; the half
        // second shows that fractions survive, and ten URLs over it give a rate of 0.032.
        findings_.summary = ScanSummary{"https://a.test/", kStarted, kStarted + 312'500ms, 10};
    }

    const test::TempDir scratch_;
    const fs::path path_ = scratch_.path() / "report.xlsx";
    // In a POSIX TZ value the offset is what must be added to local time to reach UTC, so minus
    // 05:30 means five and a half hours ahead.
    const ScopedZone zone_{"XST-05:30"};
    ScanFindings findings_;
};

TEST_F(SummarySheet, ComesLastWithFiguresThatMatchTheOtherSheets)
{
    findings_.external_checked = true;
    write_workbook(findings_, path_);

    const json dump = read_workbook(path_);
    std::vector<std::string> names;
    for (const json& sheet : dump) names.push_back(sheet["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Found on", "Skipped",
                                               "Summary"}));

    const json summary = sheet_rows(dump, "Summary");
    // Three broken external links fit the 404, the 999 and the error; the 200, the redirect and
    // the unprobed mail address stay out.
    const json expected = json::array({
        labelled("Start URL", text("https://a.test/")),
        labelled("Started", date("2025-03-01T14:23:05")),
        labelled("Ended", date("2025-03-01T14:28:17.500000")),
        labelled("Duration (seconds)", number(312.5)),
        labelled("URLs per second", number(10 / 312.5)),
        json::array(),
        json::array({text("Status class"), text("URLs"), text("External links")}),
        json::array({text("2xx"), number(2), number(1)}),
        json::array({text("3xx"), number(2), number(1)}),
        json::array({text("4xx"), number(2), number(1)}),
        json::array({text("5xx"), number(1), number(0)}),
        json::array({text("Other"), number(2), number(1)}),
        json::array({text("ERR"), number(1), number(1)}),
        json::array(),
        labelled("URLs", number(10)),
        labelled("Issues", number(2)),
        labelled("Files", number(1)),
        labelled("Skipped URLs", number(2)),
        labelled("External links", number(6)),
        labelled("Broken external links", number(3)),
    });
    EXPECT_EQ(summary, expected);

    // Each count is the length of its sheet as read back.
    for (const auto& [label, sheet] : std::vector<std::pair<std::string, std::string>>{
             {"URLs", "URLs"}, {"Issues", "Issues"}, {"Files", "Files"}, {"Skipped URLs", "Skipped"},
             {"External links", "External"}}) {
        SCOPED_TRACE(label);
        const json* count = nullptr;
        // The size test comes first because the sheet has empty rows, and indexing past the end of
        // a const json array is undefined. It also keeps out the three-column class table.
        for (const json& row : summary)
            if (row.size() == 2 && row[0] == text(label)) count = &row[1];
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(*count, number(static_cast<double>(sheet_rows(dump, sheet).size())));
    }

    const json charts = read_charts(path_);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0]["sheet"], "Summary");
    // Row and column count from zero: 6 is row 7, the heading row of the class table, and 4 is
    // column E.
    EXPECT_EQ(charts[0]["from"], json::array({6, 4}));  // E7, beside the table
    EXPECT_EQ(charts[0]["type"], "barChart col");
    EXPECT_EQ(charts[0]["title"], "Status classes");
    EXPECT_EQ(charts[0]["series"], json::parse(R"([
        {"name": "Summary!$B$7", "categories": "Summary!$A$8:$A$13", "values": "Summary!$B$8:$B$13"},
        {"name": "Summary!$C$7", "categories": "Summary!$A$8:$A$13", "values": "Summary!$C$8:$C$13"}])"));
}

// external_checked is left unset, and the statuses filled in by the fixture must then have no
// effect.
TEST_F(SummarySheet, WithoutCheckedLinksHasNoExternalFigures)
{
    write_workbook(findings_, path_);

    const json summary = sheet_rows(read_workbook(path_), "Summary");
    // One row fewer than the 20 of the checked case: the broken links row goes, while the plain
    // count of external links stays last, at index 18.
    ASSERT_EQ(summary.size(), 19u);
    EXPECT_EQ(summary[6], json::array({text("Status class"), text("URLs")}));
    EXPECT_EQ(summary[7], json::array({text("2xx"), number(2)}));
    EXPECT_EQ(summary[12], json::array({text("ERR"), number(1)}));
    EXPECT_EQ(summary[18], labelled("External links", number(6)));

    const json charts = read_charts(path_);
    ASSERT_EQ(charts.size(), 1u);
    EXPECT_EQ(charts[0]["series"], json::parse(R"([
        {"name": "Summary!$B$7", "categories": "Summary!$A$8:$A$13", "values": "Summary!$B$8:$B$13"}])"));
}

TEST_F(SummarySheet, TimesNotKnownLeaveTheirCellsEmpty)
{
    struct Case {
        std::string name;
        std::optional<std::chrono::system_clock::time_point> started, ended;
        json rows;  // rows 2 to 5
    };
    // A rate needs a duration above zero, so equal times give a duration of 0 and an empty rate
    // rather than a division by zero.
    const std::vector<Case> table = {
        {"neither (a report from a journal)", std::nullopt, std::nullopt,
         json::array({labelled("Started"), labelled("Ended"), labelled("Duration (seconds)"),
                      labelled("URLs per second")})},
        {"started only", kStarted, std::nullopt,
         json::array({labelled("Started", date("2025-03-01T14:23:05")), labelled("Ended"),
                      labelled("Duration (seconds)"), labelled("URLs per second")})},
        {"no time between", kStarted, kStarted,
         json::array({labelled("Started", date("2025-03-01T14:23:05")),
                      labelled("Ended", date("2025-03-01T14:23:05")), labelled("Duration (seconds)", number(0)),
                      labelled("URLs per second")})},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        findings_.summary = ScanSummary{"https://a.test/", c.started, c.ended};
        write_workbook(findings_, path_);

        const json summary = sheet_rows(read_workbook(path_), "Summary");
        ASSERT_GE(summary.size(), 5u);
        EXPECT_EQ(json(std::vector<json>(summary.begin() + 1, summary.begin() + 5)), c.rows);
        EXPECT_EQ(summary[0], labelled("Start URL", text("https://a.test/")));
    }
}

TEST_F(SummarySheet, NoneWithoutTheOption)
{
    findings_.summary.reset();
    // Set although the summary is gone: checked links alone must bring neither the sheet nor its
    // chart.
    findings_.external_checked = true;
    write_workbook(findings_, path_);

    const json dump = read_workbook(path_);
    EXPECT_EQ(dump.back()["name"], "Skipped");
    EXPECT_EQ(read_charts(path_), json::array());
}

}  // namespace
}  // namespace pelmox
