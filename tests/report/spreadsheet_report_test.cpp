// The report workbook, written to a scratch directory and read back with openpyxl.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "failure_of.h"
#include "files.h"
#include "report/spreadsheet_report.h"
#include "temp_dir.h"
#include "types/scan_options.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::file_text;
using test::read_workbook;
using test::sheet_rows;

// Writes workbooks to a scratch directory, reads them back and compares them with expected JSON
// built by the small helpers here. A cell is a pair of type and value, so a number stored as text
// fails even if it looks the same. The tests cover the order and content of the sheets, the limits
// of the format on rows and text length, and characters that need escaping or replacing. Those on
// replacing and failing also list the directory, to see that the writer leaves only what belongs
// there. The last test needs no workbook and checks the name made from a time stamp.
[[nodiscard]] json text(const std::string& value) { return json::array({"s", value}); }
[[nodiscard]] json number(int value) { return json::array({"n", value}); }

// Explicit arrays: a braced list of two-element arrays would otherwise read as an object.
template <class... Cells>
[[nodiscard]] json row(Cells... cells)
{
    return json::array({cells...});
}
// Appends to an explicit array, so a list of one row stays a list holding a row.
[[nodiscard]] json rows(std::initializer_list<json> items)
{
    json list = json::array();
    for (const json& item : items) list.push_back(item);
    return list;
}

class SpreadsheetReport : public ::testing::Test {
protected:
    // A test may leave the folder read-only; it must still be removed.
    void TearDown() override { fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add); }

    // Names in the scratch directory, to see that no temporary file is left behind.
    [[nodiscard]] std::set<std::string> entries() const
    {
        // A set, so the comparison does not depend on the order in which the directory is listed.
        std::set<std::string> names;
        for (const fs::path& entry : test::folder_entries(dir_)) names.insert(entry.filename().string());
        return names;
    }

    // Declared first because dir_ and path_ are initialised from it. It is destroyed with the
    // fixture, after TearDown has given the permissions back.
    const test::TempDir scratch_;
    const fs::path& dir_ = scratch_.path();
    const fs::path path_ = dir_ / "scan_20250301_142305.xlsx";
};

TEST_F(SpreadsheetReport, WritesTheFourSheetsInOrderWithNumbersAndTexts)
{
    ScanFindings findings;
    findings.results = {{"https://a.test", 200},
                        {"https://a.test/missing", 404},
                        {"https://a.test/down", kStatusError},
                        {"https://a.test/f.pdf", 200}};
    findings.issues = {{"https://a.test/down", "Timeout was reached", kSeverityHigh}};
    findings.external = {"https://b.test/", "http://c.test:8080/x?y=1"};
    findings.files = {"https://a.test/f.pdf"};

    write_workbook(findings, path_);

    // The inner braces do become objects: the JSON library reads a list of pairs that start with a
    // string as keys and values.
    const json expected = json::array({
        {{"name", "URLs"},
         {"rows", rows({row(text("https://a.test"), number(200)),
                        row(text("https://a.test/missing"), number(404)),
                        row(text("https://a.test/down"), text("ERR")),
                        row(text("https://a.test/f.pdf"), number(200))})}},
        {{"name", "Issues"},
         {"rows", rows({row(text("https://a.test/down"), text("Timeout was reached"),
                            text("HIGH"))})}},
        {{"name", "External"},
         {"rows", rows({row(text("https://b.test/")), row(text("http://c.test:8080/x?y=1"))})}},
        {{"name", "Files"}, {"rows", rows({row(text("https://a.test/f.pdf"))})}},
    });
    // Comparing the whole workbook also pins the number of sheets and their order.
    EXPECT_EQ(read_workbook(path_), expected);
    EXPECT_EQ(entries(), std::set<std::string>{path_.filename().string()});
}

TEST_F(SpreadsheetReport, CheckedExternalLinksHaveTheirStatusInColumnB)
{
    ScanFindings findings;
    findings.external = {"https://b.test/", "https://c.test/down", "mailto:x@c.test", "https://d.test/gone",
                         "https://e.test/odd", "https://f.test/left"};
    // The last link was left when the scan stopped: it has no status at all.
    findings.external_status = {200, kStatusError, std::nullopt, 404, 999};

    // The statuses stay filled in for the second pass, which shows that the flag decides whether
    // they are written, not their presence. That pass also replaces the file of the first.
    for (const bool checked : {true, false}) {
        SCOPED_TRACE(checked ? "checked" : "not checked");
        findings.external_checked = checked;
        write_workbook(findings, path_);

        // A link that was not probed and one with no entry look alike: a row with a single cell.
        const json expected = checked ? rows({row(text("https://b.test/"), number(200)),
                                              row(text("https://c.test/down"), text("ERR")),
                                              row(text("mailto:x@c.test")),
                                              row(text("https://d.test/gone"), number(404)),
                                              row(text("https://e.test/odd"), number(999)),
                                              row(text("https://f.test/left"))})
                                      : rows({row(text("https://b.test/")), row(text("https://c.test/down")),
                                              row(text("mailto:x@c.test")), row(text("https://d.test/gone")),
                                              row(text("https://e.test/odd")), row(text("https://f.test/left"))});
        const json dump = read_workbook(path_);
        EXPECT_EQ(sheet_rows(dump, "External"), expected);
        EXPECT_EQ(dump.size(), 4u);
    }
}

TEST_F(SpreadsheetReport, AListLongerThanASheetGoesOnInTheNextSheets)
{
    // The row limit of an xlsx sheet, 2 to the power of 20.
    constexpr std::size_t kSheetRows = 1'048'576;
    ScanFindings findings;
    findings.results = {{"https://a.test", 200}};
    // Three links too many: numbers 0 to 1048575 fill the first sheet, and 1048576 to 1048578 go
    // on in "External (2)".
    for (std::size_t i = 0; i < kSheetRows + 3; ++i) findings.external.push_back("https://b.test/" + std::to_string(i));
    findings.files = {"https://a.test/f.pdf"};

    write_workbook(findings, path_);

    // The raw string needs its own delimiter, because the sheet name "External (2)" has a closing
    // parenthesis followed by a quote, which would end a plain one.
    const json expected = json::parse(R"json([
        {"name": "URLs", "rows": 1, "first": "https://a.test", "last": "https://a.test"},
        {"name": "Issues", "rows": 0, "first": null, "last": null},
        {"name": "External", "rows": 1048576, "first": "https://b.test/0", "last": "https://b.test/1048575"},
        {"name": "External (2)", "rows": 3, "first": "https://b.test/1048576", "last": "https://b.test/1048578"},
        {"name": "Files", "rows": 1, "first": "https://a.test/f.pdf", "last": "https://a.test/f.pdf"}])json");
    // Reads back only the row count and the first and last text of each sheet, which is enough to
    // show where the list was split.
    EXPECT_EQ(test::read_sheet_sizes(path_), expected);
}

TEST_F(SpreadsheetReport, OptionalSheetsFollowTheFourInTheirOwnOrder)
{
    ScanFindings findings;
    findings.results = {{"https://a.test", 200}, {"https://a.test/gone", 404}};
    // Each sheet writes from the findings it is handed: the ones being written.
    const auto from_results = [](const ScanFindings& written, const SheetRowSink& add) {
        for (const UrlResult& result : written.results) {
            // std::get throws if the status is not a number, so this sheet only suits results like
            // the two above. The text is a view into the findings being written, which stay alive
            // during the call.
            const std::array<SheetCell, 2> cells{std::string_view(result.url), std::get<int>(result.status)};
            add(cells);
        }
    };
    findings.optional_sheets.push_back({"Second", from_results});
    // Adds no rows, yet the sheet must still appear in its place.
    findings.optional_sheets.push_back({"Empty", [](const ScanFindings&, const SheetRowSink&) {}});
    findings.optional_sheets.push_back({"Third", [](const ScanFindings&, const SheetRowSink& add) {
                                            // The temporary array lives until add returns, so the
                                            // sink has to be done with the cells by then.
                                            add(std::array<SheetCell, 1>{std::string_view("only")});
                                        }});
    // The sheets were added to another object than the one written, so they can't depend on where
    // they were registered.
    const ScanFindings copy = findings;
    write_workbook(copy, path_);

    const json dump = read_workbook(path_);
    std::vector<std::string> names;
    for (const json& sheet : dump) names.push_back(sheet["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"URLs", "Issues", "External", "Files", "Second", "Empty", "Third"}));
    EXPECT_EQ(sheet_rows(dump, "Second"), rows({row(text("https://a.test"), number(200)),
                                             row(text("https://a.test/gone"), number(404))}));
    EXPECT_EQ(sheet_rows(dump, "Empty"), json::array());
    EXPECT_EQ(sheet_rows(dump, "Third"), rows({row(text("only"))}));
}

TEST_F(SpreadsheetReport, EmptyFindingsGiveFourEmptySheetsAndNoOther)
{
    write_workbook(ScanFindings{}, path_);

    // Empty lists still get their sheets, so a reader can count on the four names being there.
    EXPECT_EQ(read_workbook(path_), json::parse(R"([
        {"name": "URLs", "rows": []}, {"name": "Issues", "rows": []},
        {"name": "External", "rows": []}, {"name": "Files", "rows": []}])"));
}

TEST_F(SpreadsheetReport, CutsOverlongTextsAndKeepsTheRestOfTheReport)
{
    // The text before the filler is 42 characters long, which makes 40,000 in all; the assertion
    // below guards that sum.
    const std::string long_url = "https://b.test/?img=data:image/png;base64," +
                                 std::string(40000 - 42, 'Q');
    ASSERT_EQ(long_url.size(), 40000u);
    std::string long_message;
    // Two bytes for one character, so this is 40,000 characters and over the limit of 32,767 by
    // either count.
    for (int i = 0; i < 40000; ++i) long_message += "\xC3\xA9";  // 80,000 bytes
    std::string fitting_message;
    // 20,000 characters: too long if bytes were counted, but within the limit in characters, so it
    // must come back whole.
    for (int i = 0; i < 20000; ++i) fitting_message += "\xC3\xA9";  // 40,000 bytes

    ScanFindings findings;
    findings.results = {{"https://a.test", 200}};
    findings.issues = {{"https://a.test/x", long_message, kSeverityHigh},
                       {"https://a.test/y", fitting_message, kSeverityHigh},
                       {"https://a.test/z", std::string(40000, '\r'), kSeverityHigh}};
    // The short link after the long one shows that cutting a text does not cost the rows behind
    // it.
    findings.external = {long_url, "https://after.test/"};
    findings.files = {"https://a.test/f.pdf"};

    write_workbook(findings, path_);

    std::string cut_message;
    // 32,767 characters are 65,534 bytes, and the cut falls between characters, never inside one.
    for (int i = 0; i < 32767; ++i) cut_message += "\xC3\xA9";
    const json dump = read_workbook(path_);
    // The URL is plain ASCII, so cutting by bytes gives the same result as cutting by characters.
    EXPECT_EQ(sheet_rows(dump, "External"),
              rows({row(text(long_url.substr(0, 32767))), row(text("https://after.test/"))}));
    // The escapes fit exactly, 4,681 times 7 being 32,767, so no partial escape is left at the
    // end.
    EXPECT_EQ(sheet_rows(dump, "Issues"),
              rows({row(text("https://a.test/x"), text(cut_message), text("HIGH")),
                    row(text("https://a.test/y"), text(fitting_message), text("HIGH")),
                    // each CR goes in as the 7 characters of its escape: 32767 / 7 of them
                    row(text("https://a.test/z"), text(std::string(4681, '\r')), text("HIGH"))}));
    EXPECT_EQ(sheet_rows(dump, "URLs"), rows({row(text("https://a.test"), number(200))}));
    EXPECT_EQ(sheet_rows(dump, "Files"), rows({row(text("https://a.test/f.pdf"))}));
}

TEST_F(SpreadsheetReport, InvalidUtf8BecomesReplacementCharacters)
{
    ScanFindings findings;
    // 0xE9 opens a three-byte sequence in UTF-8, but the text ends there.
    findings.results = {{"https://a.test/caf\xE9", 200}};
    // 0xC3 wants a continuation byte and 0x28 is a plain parenthesis: only the first is replaced
    // and the parenthesis is kept.
    findings.issues = {{"https://a.test/caf\xE9", "unknown error: \xC3\x28 at \xFF\xFE end",
                        kSeverityHigh}};

    write_workbook(findings, path_);

    const json dump = read_workbook(path_);
    EXPECT_EQ(sheet_rows(dump, "URLs"),
              rows({row(text("https://a.test/caf\uFFFD"), number(200))}));
    EXPECT_EQ(sheet_rows(dump, "Issues"),
              rows({row(text("https://a.test/caf\uFFFD"),
                         text("unknown error: \uFFFD( at \uFFFD\uFFFD end"), text("HIGH"))}));
}

TEST_F(SpreadsheetReport, TextsComeBackAsTheyWentIn)
{
    std::vector<std::string> texts;
    // Covers the 32 control characters, NUL included; adding c as a char keeps the NUL, where a C
    // string would end at it.
    for (char c = 0; c < 0x20; ++c) texts.push_back(std::string("a") + c + "b");
    // Several of these look like the format's own escapes. "_x0041_" would be read back as "A" if
    // its underscore were not escaped on writing.
    texts.insert(texts.end(), {
        "line 1\r\nline 2", "\r", "\n", "\tleading tab", "trailing newline\n",
        " spaces around ", "  ",
        "_x0041_", "_X0041_", "literal _x000D_ inside", "_xABCD\r", "_x005F_", "__x0041__",
        "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\x7F", "\xC2\x85", "\xF0\x9F\x98\x80 astral",
    });
    ScanFindings findings;
    for (const std::string& t : texts) {
        // Puts the text behind a URL as well as alone in a cell, so that leading blanks and line
        // breaks are tried in both positions.
        findings.issues.push_back({"https://a.test/?q=" + t, t, kSeverityHigh});
        findings.external.push_back(t);
    }

    write_workbook(findings, path_);

    const json dump = read_workbook(path_);
    const json issues = sheet_rows(dump, "Issues");
    const json external = sheet_rows(dump, "External");
    // Fatal, as the loop indexes both lists by the position in texts.
    ASSERT_EQ(issues.size(), texts.size());
    ASSERT_EQ(external.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // dump() escapes control characters, which keeps the trace readable. It throws on invalid
        // UTF-8, so texts must hold valid sequences only.
        SCOPED_TRACE(json(texts[i]).dump());
        EXPECT_EQ(issues[i], row(text("https://a.test/?q=" + texts[i]), text(texts[i]), text("HIGH")));
        EXPECT_EQ(external[i], row(text(texts[i])));
    }
}

TEST_F(SpreadsheetReport, ReplacesAFileOfTheSameNameAndLeavesNothingElse)
{
    { std::ofstream(path_) << "an older report"; }
    ScanFindings first;
    first.results = {{"https://a.test", 200}};
    write_workbook(first, path_);
    EXPECT_EQ(sheet_rows(read_workbook(path_), "URLs"), rows({row(text("https://a.test"), number(200))}));

    // The first write replaced a file that was no workbook, this one replaces a real one; the old
    // row must be gone.
    ScanFindings second;
    second.results = {{"https://b.test", 503}};
    write_workbook(second, path_);
    EXPECT_EQ(sheet_rows(read_workbook(path_), "URLs"), rows({row(text("https://b.test"), number(503))}));
    EXPECT_EQ(entries(), std::set<std::string>{path_.filename().string()});
}

TEST_F(SpreadsheetReport, UnwritableDirectoryFailsWithTheWritersMessageAndKeepsWhatWasThere)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes to any directory; run as a plain user";
    for (const bool earlier_report : {false, true}) {
        SCOPED_TRACE(earlier_report ? "an earlier report there" : "empty directory");
        // The pass before took away the write permission, without which the old report could be
        // neither removed nor created.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove(path_);
        if (earlier_report) std::ofstream(path_) << "an older report";
        // Only the directory is locked. An earlier report stays writable itself, so finding it
        // unchanged shows that the writer does not open it in place.
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);

        ScanFindings findings;
        findings.results = {{"https://a.test", 200}};
        EXPECT_EQ(test::failure_of<ReportError>([&] { write_workbook(findings, path_); }),
                  "Error creating output xlsx file. Usually a permissions error.");

        if (earlier_report) {
            // Listing and reading still work, since just the write permission was removed.
            EXPECT_EQ(entries(), std::set<std::string>{path_.filename().string()});
            EXPECT_EQ(file_text(path_), "an older report");
        } else {
            EXPECT_EQ(entries(), std::set<std::string>{});
        }
    }
}

TEST_F(SpreadsheetReport, FailedRenameRemovesTheTemporaryFile)
{
    // A directory in the report's place cannot be replaced by a file.
    fs::create_directory(path_);
    { std::ofstream(path_ / "kept") << "x"; }

    // The workbook itself can be written here, as the directory is writable; it is putting it in
    // place that fails.
    EXPECT_THROW(write_workbook(ScanFindings{}, path_), ReportError);

    EXPECT_EQ(entries(), std::set<std::string>{path_.filename().string()});
    EXPECT_TRUE(fs::exists(path_ / "kept"));
}

TEST(ReportFileName, IsScanAndTheLocalTimeStamp)
{
    struct Case {
        int year, month, day, hour, minute, second;
        std::string expected;
    };
    const std::vector<Case> table = {
        {2025, 3, 1, 14, 23, 5, "scan_20250301_142305.xlsx"},
        {1999, 12, 31, 23, 59, 59, "scan_19991231_235959.xlsx"},
        {2030, 1, 2, 0, 0, 0, "scan_20300102_000000.xlsx"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.expected);
        // Zeroes the fields that are not set below.
        std::tm t{};
        // std::tm counts years from 1900 and months from 0, so March 2025 is 125 and 2.
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(report_file_name(t), c.expected);
    }
}

}  // namespace
}  // namespace pelmox
