// pelmox-scan --json and --junit end to end: a loopback site scanned through the stand-in
// driver (or, where the option needs what only a browser sees, the real Chromium), both
// files checked against their schemas and against the workbook of the same scan; "-" for
// stdout; the targets refused before anything starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "files.h"
#include "local_server.h"
#include "scan_process.h"
#include "schema_check.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A std::string rather than a literal, so that "JSON SAVED" + kArrow concatenates.
const std::string kArrow = " \u2192 ";

class ReportFormats : public ::testing::Test {
protected:
    // The routes are in place before the server starts, and base is read after it, when the site
    // has its address. The site has one broken page, linked from both "/" and "/a", one external
    // link that nobody answers, a file and a mail link.
    void SetUp() override
    {
        // The image is a link already there, and a failed resource to a browser.
        test::serve_page(site.server(), "/", R"(<a href="/a">a</a> <a href="/gone">gone</a> <a href="/doc.pdf">pdf</a>
                                               <a href="http://127.0.0.4:1/nobody">x</a> <a href="mailto:a@b.test">m</a>
                                               <img src="/gone">)");
        test::serve_page(site.server(), "/a", R"(<a href="/">home</a> <a href="/gone">gone</a>)");
        test::serve_page(site.server(), "/gone", "gone", 404);
        test::serve_page(site.server(), "/doc.pdf", "%PDF");
        site.start();
        base = site.base_url();
    }

    // Through the stand-in driver, or with `real_browser` the chromedriver on PATH.
    [[nodiscard]] test::ScanRun scan(std::vector<std::string> args, bool real_browser = false) const
    {
        // The site goes last, after the options, so callers pass options alone.
        args.push_back(base);
        test::ScanSetup setup{.workdir = workdir.path()};
        // PATH decides which chromedriver the scan finds. With the real browser the setup leaves
        // it alone.
        if (!real_browser) setup.env = {"PATH=" + driver.path_variable()};
        return test::run_scan_to_end(args, setup);
    }

    [[nodiscard]] fs::path in_workdir(const std::string& name) const { return workdir.path() / name; }

    test::LocalServer site;
    std::string base;
    test::TempDir workdir;
    test::DriverFolder driver{FAKE_CHROMEDRIVER};
};

// The JSON's list of objects as the workbook's rows, a null cell left out as the
// workbook leaves it empty.
[[nodiscard]] Json as_rows(const Json& items, std::initializer_list<const char*> fields)
{
    // For the fields url and status, {"url": "u", "status": null} becomes ["u"], and {"url": "u",
    // "status": 404} becomes ["u", 404]. The fields must be listed in the order of the sheet's
    // columns. A field missing altogether makes at() throw, so null and absent are not confused.
    Json rows = Json::array();
    for (const Json& item : items) {
        Json row = Json::array();
        for (const char* field : fields)
            if (!item.at(field).is_null()) row.push_back(item.at(field));
        rows.push_back(row);
    }
    return rows;
}

// A scan of the site with some options; "{base}" in the expectations stands for the site.
struct ReportsCase {
    // GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of
    // the struct.
    friend void PrintTo(const ReportsCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    std::vector<std::string> options;
    bool real_browser;
    // Compared member by member, so options not named here may hold anything.
    const char* options_json;  // some of the report's options
    const char* summary_json;  // some members of its summary
    // Failures over all suites of the JUnit file, not of one suite.
    int junit_failures;
    std::vector<std::pair<std::string, std::string>> junit_texts;  // an XPath, the text it gives
};

std::string with_base(std::string text, const std::string& base)
{
    // The search goes on behind the inserted text, so what was put in is never searched again:
    // "{base}/a {base}" with base "B" becomes "B/a {base}", then, searching from index 1, "B/a B".
    // The 6 is the length of "{base}".
    for (std::size_t at = text.find("{base}"); at != std::string::npos; at = text.find("{base}", at + base.size()))
        text.replace(at, 6, base);
    return text;
}

class ReportsOfScans : public ReportFormats, public ::testing::WithParamInterface<ReportsCase> {};

// Each list of the JSON is its sheet of the workbook, and each suite of the JUnit a case a row.
TEST_P(ReportsOfScans, JsonAndJunitBesideTheWorkbookHoldItsRows)
{
    // One scan writes all three files, so any difference between them comes from the writing and
    // not from a second look at the site.
    const ReportsCase& c = GetParam();
    std::vector<std::string> args{"--no-progress", "-o", "r.xlsx", "--json", "r.json", "--junit", "r.xml"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const test::ScanRun run = scan(args, c.real_browser);
    // Status 1 is a finished scan that found something broken, here at least /gone. The run and
    // both schemas are asserted first, because the comparisons below read members that a malformed
    // file might lack.
    ASSERT_EQ(run.status, 1) << run.err;
    ASSERT_EQ(test::json_schema_errors(in_workdir("r.json")), "");
    ASSERT_EQ(test::xml_schema_errors(in_workdir("r.xml")), "");
    const Json book = test::read_workbook(in_workdir("r.xlsx"));
    std::ifstream in(in_workdir("r.json"));
    const Json report = Json::parse(in);

    EXPECT_EQ(as_rows(report["urls"], {"url", "status"}), test::sheet_values(book, "URLs"));
    EXPECT_EQ(as_rows(report["issues"], {"url", "message", "severity"}), test::sheet_values(book, "Issues"));
    EXPECT_EQ(as_rows(report["external"], {"url", "status"}), test::sheet_values(book, "External"));
    EXPECT_EQ(as_rows(report["files"], {"url"}), test::sheet_values(book, "Files"));
    // The workbook says whether resources were checked: without its sheet the JSON must lack the
    // list as well, rather than hold an empty one.
    const bool resources = std::any_of(book.begin(), book.end(), [](const Json& s) { return s["name"] == "Resources"; });
    EXPECT_EQ(report.contains("resources"), resources);
    if (resources) {
        EXPECT_EQ(as_rows(report["resources"], {"page", "url", "kind", "status"}), test::sheet_values(book, "Resources"));
        // Two empty lists would also compare equal, so the case has to prove that it saw some
        // resource.
        EXPECT_FALSE(report["resources"].empty());
    }
    // Both cases pass --found-on, which adds this one sheet. Its rows are arrays already and need
    // no as_rows.
    ASSERT_EQ(report["sheets"].size(), 1u);
    EXPECT_EQ(report["sheets"][0]["rows"], test::sheet_values(book, "Found on"));
    EXPECT_EQ(report["start_url"], base);
    // Parsed so that values compare with their types: null, for a check that was not made, differs
    // from 0.
    const Json options = Json::parse(c.options_json), summary = Json::parse(c.summary_json);
    for (const auto& [option, value] : options.items()) EXPECT_EQ(report["options"][option], value) << option;
    for (const auto& [member, value] : summary.items()) EXPECT_EQ(report["summary"][member], value) << member;

    const fs::path xml = in_workdir("r.xml");
    // A suite of the checked links only when they were checked, of the resources likewise.
    for (const auto& [sheet, written] : {std::pair<std::string, bool>{"URLs", true},
                                         {"External", report["external_checked"] == true},
                                         {"Resources", resources}}) {
        // A suite that was not asked for must have no test cases at all. In
        // ExternalLinksAndFoundOn that holds for Resources, whose expected count is "0"; XPath
        // results come back as text, hence to_string.
        const std::size_t rows = written ? test::sheet_values(book, sheet).size() : 0;
        EXPECT_EQ(test::xml_query(xml, "count(//testsuite[@name='" + sheet + "']/testcase)"), std::to_string(rows))
            << sheet;
    }
    EXPECT_EQ(test::xml_query(xml, "string(/testsuites/@failures)"), std::to_string(c.junit_failures));
    // Both the query and the expected text may name the site, so both have their "{base}" filled
    // in.
    for (const auto& [xpath, text] : c.junit_texts)
        EXPECT_EQ(test::xml_query(xml, "string(" + with_base(xpath, base) + ")"), with_base(text, base)) << xpath;

    // The workbook's line stays the last; the other files are logged before it.
    ASSERT_GE(run.out.size(), 3u);
    // Counted from the end, since the number of log lines before these depends on the scan. The
    // assertion above keeps size() - 3 from wrapping round.
    EXPECT_EQ(run.out[run.out.size() - 3], "JSON SAVED" + kArrow + in_workdir("r.json").string());
    EXPECT_EQ(run.out[run.out.size() - 2], "JUNIT SAVED" + kArrow + in_workdir("r.xml").string());
    EXPECT_EQ(run.out.back(), "EXCEL SAVED" + kArrow + in_workdir("r.xlsx").string());
}

// In the first case the two failures are /gone and the external link nobody answers. In the second
// they are /gone twice, once as a link and once as the image of the start page; external links are
// not checked there, so broken_external is null.
INSTANTIATE_TEST_SUITE_P(
    Options, ReportsOfScans,
    ::testing::Values(
        ReportsCase{"ExternalLinksAndFoundOn",
                    {"--check-external", "--found-on"},
                    false,
                    R"({"check-external": true, "found-on": true})",
                    R"({"broken": 1, "broken_external": 1})",
                    2,
                    {{"//testcase[@name='{base}/gone']/failure", "{base}/gone\nStatus: 404\nFound on:\n{base}\n{base}/a\n"}}},
        // The real browser, which alone sees what a page asked for.
        ReportsCase{"ResourcesAndFoundOn",
                    {"--check-resources", "--found-on"},
                    true,
                    R"({"check-resources": true, "found-on": true})",
                    R"({"broken": 1, "broken_external": null, "broken_resources": 1, "mixed_content": 0})",
                    2,
                    {{"//testsuite[@name='Resources']/testcase[@name='{base}/gone']/failure",
                      "{base}/gone\nStatus: 404\nKind: image\nPage: {base}\n"},
                     {"//testsuite[@name='Resources']/testcase[@name='{base}/gone']/failure/@message", "status 404"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Asking for a JUnit file alone must not bring a workbook along: the folder holds r.xml and
// nothing else, and the last line of stdout and the "Report:" line on stderr both name it.
TEST_F(ReportFormats, WithoutOutputOnlyTheAskedFormsAreWritten)
{
    const test::ScanRun run = scan({"--no-progress", "--junit", "r.xml"});
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(test::folder_entries(workdir.path()), std::vector<fs::path>{in_workdir("r.xml")});
    EXPECT_EQ(run.out.back(), "JUNIT SAVED" + kArrow + in_workdir("r.xml").string());
    EXPECT_NE(run.err.find("Report: " + in_workdir("r.xml").string()), std::string::npos) << run.err;
}

// Uses ScanProcess itself, because it needs stdout as one text rather than as lines.
TEST_F(ReportFormats, DashPutsTheReportOnStdoutAndTheLogLinesOnStderr)
{
    test::ScanProcess cli({"--no-progress", "--json", "-", base}, {.env = {"PATH=" + driver.path_variable()},
                                                                  .workdir = workdir.path()});
    ASSERT_EQ(cli.wait_for_exit(), 1) << cli.err();
    // The whole of stdout has to parse as one document, so a single log line astray there would
    // make this throw. The [404] line is then looked for on stderr.
    const Json report = Json::parse(cli.out());
    EXPECT_EQ(report["urls"].size(), 4u);
    EXPECT_NE(cli.err().find("[404] " + base + "/gone\n"), std::string::npos) << cli.err();
    EXPECT_TRUE(test::folder_entries(workdir.path()).empty()) << "no workbook, nothing beside";
}

struct RefusedCase {
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    std::vector<std::string> args;
    const char* err_part;
};

// The fixture's site is up, so a refusal can't be put down to an unreachable start address.
class RefusedTargets : public ReportFormats, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTargets, BeforeAnythingStarts)
{
    // scan() adds the site's address, which leaves the report targets as the thing to refuse.
    // Status 2 sets a refusal apart from the 1 of a scan that found broken links.
    const test::ScanRun run = scan(GetParam().args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().err_part), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << "no browser is started";
    EXPECT_TRUE(test::folder_entries(workdir.path()).empty());
}

// The working folder is empty, so "no" does not exist and "." is the folder itself. The last case
// spells one file in two ways, which a plain comparison of the arguments would miss.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedTargets,
    ::testing::Values(RefusedCase{"BothOnStdout", {"--json", "-", "--junit", "-"}, "only one report"},
                      RefusedCase{"MissingFolder", {"--json", "no/r.json"}, "folder does not exist"},
                      RefusedCase{"AFolder", {"--junit", "."}, "is a folder"},
                      RefusedCase{"OneFileTwice", {"-o", "r.xlsx", "--json", "./r.xlsx"}, "two reports cannot go to one file"}),
    [](const auto& info) { return std::string(info.param.name); });

// A report never goes over the journal that its scan keeps, resumes or reports from, nor
// over another report, however either is spelt: the report's rename would replace it.
// Refused before anything starts, and nothing on disk changes.
struct OverJournalCase {
    friend void PrintTo(const OverJournalCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    // Given in full by each case: those that report from or resume a journal name no site, which
    // is why this suite doesn't go through scan().
    std::vector<std::string> args;  // "{site}" stands for the site's address
    const char* err_part;
};

class ReportOverJournal : public ReportFormats, public ::testing::WithParamInterface<OverJournalCase> {};

TEST_P(ReportOverJournal, IsRefusedAndLeavesTheJournalAsItWas)
{
    // A first, complete scan makes the journal that the refused run is aimed at. It ends with 1
    // because of the site's broken link.
    const test::ScanRun made = test::run_scan_to_end({"--journal", "kept.journal", "-o", "first.xlsx", base},
                                                     {.env = {"PATH=" + driver.path_variable()}, .workdir = workdir.path()});
    ASSERT_EQ(made.status, 1) << made.err;
    // "sub" has to exist for sub/../kept.journal to resolve, and "alias" points back at the
    // working folder, so alias/kept.journal is the same file under another path.
    fs::create_directory(in_workdir("sub"));
    fs::create_directory_symlink(workdir.path(), in_workdir("alias"));
    // Taken after the folder and the link are made, so that they don't count as changes later.
    const std::string journal_before = test::file_text(in_workdir("kept.journal"));
    const auto entries_before = test::folder_entries(workdir.path());

    std::vector<std::string> args = GetParam().args;
    // Replaces an argument that is exactly "{site}", not the text inside a longer one.
    for (std::string& arg : args)
        if (arg == "{site}") arg = base;
    const test::ScanRun run =
        test::run_scan_to_end(args, {.env = {"PATH=" + driver.path_variable()}, .workdir = workdir.path()});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(GetParam().err_part), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty()) << "nothing began";
    // The bytes show that the journal was not written to, the listing that no report or leftover
    // appeared beside it.
    EXPECT_EQ(test::file_text(in_workdir("kept.journal")), journal_before);
    EXPECT_EQ(test::folder_entries(workdir.path()), entries_before);
}

constexpr const char* kOverJournal = "cannot go to a file of the journal";

// ResumeItsLog aims at the write-ahead log that SQLite keeps beside a database, which is refused
// like the journal itself. In NewJournal and TwoReportsThroughALink the files don't exist yet, so
// the two spellings must be matched without a file on disk to compare.
INSTANTIATE_TEST_SUITE_P(
    Spellings, ReportOverJournal,
    ::testing::Values(
        OverJournalCase{"ReportFromDotSlash", {"--report-from", "kept.journal", "-o", "./kept.journal"}, kOverJournal},
        OverJournalCase{"ReportFromThroughAFolder", {"--report-from", "kept.journal", "-o", "sub/../kept.journal"},
                        kOverJournal},
        OverJournalCase{"ReportFromThroughALink", {"--report-from", "kept.journal", "--json", "alias/kept.journal"},
                        kOverJournal},
        OverJournalCase{"ResumeSameName", {"--resume", "kept.journal", "-o", "kept.journal"}, kOverJournal},
        OverJournalCase{"ResumeItsLog", {"--resume", "kept.journal", "--junit", "./kept.journal-wal"}, kOverJournal},
        OverJournalCase{"NewJournal", {"--journal", "new.journal", "-o", "alias/new.journal", "{site}"}, kOverJournal},
        OverJournalCase{"TwoReportsThroughALink", {"--json", "a.json", "--junit", "alias/a.json", "{site}"},
                        "two reports cannot go to one file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
