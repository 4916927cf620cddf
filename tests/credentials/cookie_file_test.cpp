// The Netscape cookie file as curl and browsers' export tools write it, and the lines
// that are refused with their number and without their value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "credentials/cookie_file.h"
#include "files.h"
#include "temp_dir.h"

namespace pelmox {
namespace {

// Runs the cookie file parser on text in memory, then on files in a temporary folder. The first
// test feeds one mixed text and compares the cookies field by field; the second puts one bad line
// at a time behind two harmless ones and reads the message of the CredentialsError; the third goes
// through read_cookie_file, where the file itself can be at fault before a line is parsed.
// Messages are matched by fragments, so the wording around those can change.
TEST(CookieFile, ReadsTheLinesOfCurlAndOfBrowserExports)
{
    // Nine lines give five cookies: the two comments, the empty line and the line of blanks are
    // skipped. The blanks include a tab, so splitting before testing for blanks would make that a
    // bad line of two fields. The last line has no newline and still counts.
    const std::string text =
        "# Netscape HTTP Cookie File\n"
        "# https://curl.se/docs/http-cookies.html\n"
        "\n"
        ".Example.COM\tTRUE\t/\tFALSE\t0\tsession\tabc123\n"
        "#HttpOnly_staging.example.com\tFALSE\t/admin\tTRUE\t2000000000\tsid\tx=y\r\n"
        "example.com\tfalse\t/\ttrue\t1700000000.5\tempty\t\n"
        "example.com\tFALSE\t/\tFALSE\t0\tnovalue\n"
        "   \t  \n"
        "example.com\tFALSE\t/a b\tFALSE\t0\t\tnameless";

    const std::vector<FileCookie> cookies = parse_cookie_file(text, "cookies.txt");

    // ASSERT, since the checks below index up to cookies[4] and would read past the end of a
    // shorter vector.
    ASSERT_EQ(cookies.size(), 5u);
    EXPECT_EQ(cookies[0].domain, "example.com") << "leading dot dropped, lower case";
    EXPECT_TRUE(cookies[0].include_subdomains);
    EXPECT_EQ(cookies[0].path, "/");
    EXPECT_FALSE(cookies[0].secure);
    EXPECT_EQ(cookies[0].expires, 0);
    EXPECT_EQ(cookies[0].name, "session");
    EXPECT_EQ(cookies[0].value, "abc123");

    EXPECT_EQ(cookies[1].domain, "staging.example.com") << "#HttpOnly_ is a cookie, not a comment";
    EXPECT_FALSE(cookies[1].include_subdomains);
    EXPECT_EQ(cookies[1].path, "/admin");
    EXPECT_TRUE(cookies[1].secure);
    EXPECT_EQ(cookies[1].expires, 2000000000);
    EXPECT_EQ(cookies[1].value, "x=y") << "CR before LF dropped, '=' in a value kept";

    EXPECT_EQ(cookies[2].expires, 1700000000) << "a fraction of a second is dropped";
    EXPECT_EQ(cookies[2].value, "");
    EXPECT_EQ(cookies[3].name, "novalue") << "six fields: no value";
    EXPECT_EQ(cookies[3].value, "");
    EXPECT_EQ(cookies[4].path, "/a b");
    EXPECT_EQ(cookies[4].name, "");
    EXPECT_EQ(cookies[4].value, "nameless");
}

TEST(CookieFile, RefusesALineThatIsNoCookieWithItsNumber)
{
    struct Case {
        std::string line;
        const char* why;
    };
    // Fields are split at tabs alone, so the line with spaces is one field. The second line lacks
    // its expiry but has six fields, a legal count; sid then stands in fifth place and is refused
    // there as a number. 99999999999999999999 is past the largest 64-bit integer, and "..." has
    // nothing left without its dots.
    const std::vector<Case> cases{
        {"example.com TRUE / FALSE 0 sid s3cr3t", "this one has 1"},
        {"example.com\tTRUE\t/\tFALSE\tsid\ts3cr3t", "(expires) is not a number"},
        {"example.com\tTRUE\t/\tFALSE\t0", "this one has 5"},
        {"example.com\tTRUE\t/\tFALSE\t0\tsid\ts3cr3t\textra", "more than 7 fields"},
        {"\tTRUE\t/\tFALSE\t0\tsid\ts3cr3t", "has no domain"},
        {"...\tTRUE\t/\tFALSE\t0\tsid\ts3cr3t", "has no domain"},
        {"exa mple.com\tTRUE\t/\tFALSE\t0\tsid\ts3cr3t", "domain is no host name"},
        {"example.com\tYES\t/\tFALSE\t0\tsid\ts3cr3t", "neither TRUE nor FALSE"},
        {"example.com\tTRUE\t/\t1\t0\tsid\ts3cr3t", "neither TRUE nor FALSE"},
        {"example.com\tTRUE\tadmin\tFALSE\t0\tsid\ts3cr3t", "path does not start with '/'"},
        {"example.com\tTRUE\t/\tFALSE\t-5\tsid\ts3cr3t", "(expires) is not a number"},
        {"example.com\tTRUE\t/\tFALSE\t99999999999999999999\tsid\ts3cr3t", "(expires) is not a number"},
        {"example.com\tTRUE\t/\tFALSE\t0\ts=id\ts3cr3t", "name holds"},
        {"example.com\tTRUE\t/\tFALSE\t0\tsid\ts3cr3t;evil=1", "value of the cookie sid holds"},
        {"example.com\tTRUE\t/\tFALSE\t0\tsid\ts3cr3t\x01", "value of the cookie sid holds"},
        {"example.com\tTRUE\t/\tFALSE\t0\t\t", "neither a name nor a value"},
        {"example.com\tTRUE\t/\tFALSE\t0\tsid\ts3cr3t\xff", "not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            (void)parse_cookie_file("# first\n\n" + c.line + "\n", "cookies.txt");
            // Reached only when the parser let the line through; ADD_FAILURE does not end the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const CredentialsError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("cookies.txt:3: ")) << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
            EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
        }
    }
}

TEST(CookieFile, IsReadFromDiskAndNamedByItsPath)
{
    test::TempDir folder;
    const auto path = folder.path() / "cookies.txt";
    test::write_file(path, "example.com\tFALSE\t/\tFALSE\t0\tsid\tabc\n");
    ASSERT_EQ(read_cookie_file(path).size(), 1u);

    const auto big = folder.path() / "big.txt";
    // One byte over the limit and a single comment line: without the size check it would parse to
    // no cookies and be accepted.
    test::write_file(big, std::string(kMostCookieFileBytes + 1, '#'));
    for (const auto& [file, why] : std::vector<std::pair<std::filesystem::path, std::string>>{
             {folder.path() / "none.txt", "cannot be read"}, {folder.path(), "is a folder"}, {big, "larger than"}}) {
        SCOPED_TRACE(file.string());
        try {
            (void)read_cookie_file(file);
            ADD_FAILURE() << "accepted";
        } catch (const CredentialsError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace pelmox
