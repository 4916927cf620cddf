// The JUnit report: valid against the JUnit schema the tests keep, a case per URL and
// per checked link, a failure for each broken one with the pages it was found on, and
// valid XML whatever bytes the site sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "report/junit_report.h"
#include "sample_findings.h"
#include "schema_check.h"
#include "temp_dir.h"

namespace pelmox {
namespace {

namespace fs = std::filesystem;

// Writes a JUnit report from findings made up in memory and then questions the file with XPath.
// Tests call write(), which also validates the result against the schema, and afterwards query(),
// which reads the file that write() left. The first test follows the full sample through suites,
// counts and failure texts; the others take away or add one part at a time, or feed in characters
// that XML can't hold.
class JunitReport : public ::testing::Test {
protected:
    void write(const ScanFindings& findings)
    {
        // The list option has two values on purpose: the first test expects a property for each of
        // them.
        write_junit_report(findings, {"tests 1.0", {{"max-urls", 50LL}, {"include", std::vector<std::string>{"a", "b"}}}},
                           xml_);
        // A fatal failure leaves only write(); the calling test carries on with its queries.
        ASSERT_EQ(test::xml_schema_errors(xml_), "");
    }

    // In XPath, string() of a node that doesn't exist is empty, so tests use count() where absence
    // is the point.
    [[nodiscard]] std::string query(const std::string& xpath) const { return test::xml_query(xml_, xpath); }

    const test::TempDir dir_;
    const fs::path xml_ = dir_.path() / "report.xml";
};

TEST_F(JunitReport, ACasePerUrlAndCheckedLinkAndAFailureForEachBrokenOne)
{
    write(test::sample_findings());
    // 6 URLs and 3 external links; the link that was not probed is a case too.
    EXPECT_EQ(query("string(/testsuites/@tests)"), "9");
    EXPECT_EQ(query("string(/testsuites/@failures)"), "5");
    EXPECT_EQ(query("string(/testsuites/testsuite[1]/@name)"), "URLs");
    EXPECT_EQ(query("count(/testsuites/testsuite[@name='URLs']/testcase)"), "6");
    // 404, ERR, 999, and the page that answered 200 but has an issue.
    EXPECT_EQ(query("string(/testsuites/testsuite[@name='URLs']/@failures)"), "4");
    EXPECT_EQ(query("count(/testsuites/testsuite[@name='URLs']/testcase[failure])"), "4");
    EXPECT_EQ(query("string(/testsuites/testsuite[@name='URLs']/@time)"), "3.000");
    EXPECT_EQ(query("string(/testsuites/testsuite[@name='External']/@failures)"), "1");
    // Without a status the link has neither passed nor failed, so it counts as skipped and adds
    // nothing to the failures.
    EXPECT_EQ(query("string(/testsuites/testsuite[@name='External']/@skipped)"), "1");
    EXPECT_EQ(query("string(//testcase[@name='mailto:someone@site.test']/skipped/@message)"), "not probed");

    // The message says why; the text adds the status, the issue and where it was found.
    EXPECT_EQ(query("string(//testcase[@name='https://site.test/gone']/failure/@message)"), "status 404");
    // No issue line, as this URL has none. The pages come in the order of the "Found on" rows.
    EXPECT_EQ(query("string(//testcase[@name='https://site.test/gone']/failure)"),
              "https://site.test/gone\nStatus: 404\nFound on:\nhttps://site.test\nhttps://site.test/moved\n");
    // Where there is an issue, its text takes the place of the status as the message.
    EXPECT_EQ(query("string(//testcase[@name='https://site.test/down']/failure/@message)"),
              "net::ERR_CONNECTION_REFUSED");
    EXPECT_EQ(query("string(//testcase[@name='https://site.test/down']/failure)"),
              "https://site.test/down\nStatus: ERR\nIssue: net::ERR_CONNECTION_REFUSED\nFound on:\nhttps://site.test\n");
    EXPECT_EQ(query("string(//testcase[@name='https://site.test/crashed']/failure/@type)"), "issue");
    EXPECT_EQ(query("string(//testcase[@name='https://other.test/missing']/failure)"),
              "https://other.test/missing\nStatus: 410\nFound on:\nhttps://site.test\n");
    // No child element of any kind: a redirect passes, with neither a failure nor a skip.
    EXPECT_EQ(query("count(//testcase[@name='https://site.test/moved']/*)"), "0");

    EXPECT_EQ(query("string(//property[@name='start_url']/@value)"), "https://site.test/");
    EXPECT_EQ(query("count(//property[@name='include'])"), "2");
}

TEST_F(JunitReport, WithoutFoundOnOrCheckedLinksTheFailuresStandAlone)
{
    ScanFindings findings = test::sample_findings();
    // The pages in the failure texts come from this sheet, so without it the text ends after the
    // status.
    findings.optional_sheets.clear();
    findings.external_checked = false;
    findings.external_status.clear();
    write(findings);
    EXPECT_EQ(query("count(/testsuites/testsuite)"), "1");
    EXPECT_EQ(query("string(//testcase[@name='https://site.test/gone']/failure)"), "https://site.test/gone\nStatus: 404\n");
}

TEST_F(JunitReport, ASheetOfChecksIsASuiteOfItsOwn)
{
    ScanFindings findings;
    findings.results = {{"https://site.test", 200}};
    findings.optional_sheets.push_back({"Anchors",
                                        [](const ScanFindings&, const SheetRowSink& add) {
                                            // The cells are views into string literals, which
                                            // outlive the calls to add.
                                            const std::array<SheetCell, 3> good{std::string_view("https://site.test#top"),
                                                                                200, std::string_view("https://site.test")};
                                            const std::array<SheetCell, 3> bad{std::string_view("https://site.test#gone"),
                                                                               404, std::string_view("https://site.test")};
                                            add(good);
                                            add(bad);
                                        },
                                        {"Anchor", "Status", "Page"},
                                        SheetRows::checks});
    write(findings);
    // One URL and two rows of the sheet.
    EXPECT_EQ(query("string(/testsuites/@tests)"), "3");
    EXPECT_EQ(query("string(/testsuites/testsuite[@name='Anchors']/@failures)"), "1");
    EXPECT_EQ(query("string(//testcase[@name='https://site.test#gone']/@classname)"), "Anchors");
    // For a sheet of checks the text labels the cells with the sheet's own column names, and the
    // first cell names the case.
    EXPECT_EQ(query("string(//testcase[@name='https://site.test#gone']/failure)"),
              "Anchor: https://site.test#gone\nStatus: 404\nPage: https://site.test\n");
}

TEST_F(JunitReport, MarkupControlsAndBrokenBytesStayValidXml)
{
    ScanFindings findings;
    const std::string odd = "https://site.test/?a=1&b=<2>&c=\"3\"&d='4'";
    // 0x01 is valid UTF-8 but not allowed in XML 1.0, and 0xFF is not UTF-8; both are replaced,
    // while the accented letter after them stays.
    findings.results = {{odd, 404}, {"https://site.test/\x01\xff\u00e9", 200}};
    // An XML parser turns a raw tab in an attribute into a space, so the tabs only come back if
    // they were written as character references.
    findings.issues = {{odd, "a \"quoted\" <reason>\twith\ttabs\x02"}};
    write(findings);
    // Picked by position, because an XPath 1.0 literal can't hold a name with both kinds of
    // quotes.
    EXPECT_EQ(query("string(//testcase[1]/@name)"), odd);
    EXPECT_EQ(query("string(//testcase[1]/failure/@message)"), "a \"quoted\" <reason>\twith\ttabs\uFFFD");
    EXPECT_EQ(query("string(//testcase[2]/@name)"), "https://site.test/\uFFFD\uFFFD\u00e9");
}

}  // namespace
}  // namespace pelmox
