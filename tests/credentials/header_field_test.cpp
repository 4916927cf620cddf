// Header lines as a user gives them: a token name, a value that stays on its line, and
// messages that name the header but never show its value.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "credentials/header_field.h"
#include "credentials/site_access.h"
#include "files.h"
#include "temp_dir.h"

namespace pelmox {
namespace {

// Checks header lines at two levels. parse_header_line takes one line and a label for its source,
// and gives a name and a value or throws CredentialsError. read_site_access takes a list of texts,
// puts the lines of a file in place of an "@" entry, and refuses a name given twice, which a
// single line cannot show. The label opens the message: --header for a text given directly, path
// and line number for one from a file.
TEST(HeaderLine, IsSplitAtTheFirstColonAndTrimmed)
{
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    };
    // "X-Time: 12:30:00" is cut after X-Time, so the later colons stay in the value. Spaces and
    // tabs go at both ends of the value, while a tab inside it stays.
    const Case cases[] = {
        {"Authorization: Basic dXNlcjpwdw==", "Authorization", "Basic dXNlcjpwdw=="},
        {"X-Token:abc", "X-Token", "abc"},
        {"X-Time: 12:30:00", "X-Time", "12:30:00"},
        {"x-odd_name.v2~!:  \t spaced value \t", "x-odd_name.v2~!", "spaced value"},
        {"Cookie: a=1; b=2", "Cookie", "a=1; b=2"},
        {"X-Tab: a\tb", "X-Tab", "a\tb"},
        {"X-Utf8: caf\xc3\xa9", "X-Utf8", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const HeaderField field = parse_header_line(c.line, "--header");
        EXPECT_EQ(field.name, c.name);
        EXPECT_EQ(field.value, c.value);
    }
}

// Each refusal says why, starts with where the line came from, and never holds the
// value, which is the secret.
TEST(HeaderLine, RefusesWhatCouldNotStayOneHeader)
{
    // A std::string because one case holds a NUL byte: its length 17 is 9 for "X-Token: ", 6 for
    // the secret, then the NUL and the x. Built from the literal alone, the line would end at the
    // NUL and be a valid header.
    struct Case {
        std::string line;
        const char* why;
    };
    // A line break before the first colon is a fault of the name, after it one of the value, hence
    // the two reasons. The bytes \xc0\xaf are an overlong form of '/' and \xed\xa0\x80 a
    // surrogate, so counting continuation bytes would not catch them. content-LENGTH shows that
    // reserved names are compared without case.
    const std::vector<Case> cases{
        {"Authorization Basic s3cr3t", "has no ':'"},
        {": s3cr3t", "is not a token"},
        {"X Token: s3cr3t", "\"X Token\" is not a token"},
        {"X-T\xc3\xb6ken: s3cr3t", "is not a token"},
        {"X-Token\r\nX-Evil: s3cr3t", "is not a token"},
        {"X-Token: s3cr3t\r\nX-Evil: 1", "holds a line break"},
        {"X-Token: s3cr3t\nX-Evil: 1", "holds a line break"},
        {std::string("X-Token: s3cr3t\0x", 17), "holds a control character"},
        {"X-Token: s3cr3t\x7f", "holds a control character"},
        {"X-Token:   ", "has no value"},
        {"X-Token: s3cr3t\xe9", "is not UTF-8 text"},
        {"X-Token: s3cr3t\xc0\xaf", "is not UTF-8 text"},
        {"X-Token: s3cr3t\xed\xa0\x80", "is not UTF-8 text"},
        {"Host: s3cr3t.example", "set by HTTP itself"},
        {"content-LENGTH: 5", "set by HTTP itself"},
        {"Transfer-Encoding: chunked", "set by HTTP itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        try {
            (void)parse_header_line(c.line, "--header");
            ADD_FAILURE() << "accepted";
        } catch (const CredentialsError& e) {
            const std::string message = e.what();
            EXPECT_TRUE(message.starts_with("--header: ")) << message;
            EXPECT_NE(message.find(c.why), std::string::npos) << message;
            EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
        }
    }
}

class HeaderFile : public ::testing::Test {
protected:
    test::TempDir folder;
};

// "@FILE" gives the lines of a file: comments and blank lines skipped, CRLF read as LF,
// each line checked with its line number in the message.
TEST_F(HeaderFile, GivesItsLinesBesideTheOthers)
{
    const auto path = folder.path() / "headers.txt";
    test::write_file(path, "# staging\r\nAuthorization: Bearer abc\r\n\r\n  \nX-Env: staging\n");

    // Headers keep the order of the list, with the file's lines where the "@" entry stood. The
    // empty second argument means no cookie file.
    const SiteAccess access = read_site_access({"X-First: 1", "@" + path.string()}, {});

    ASSERT_EQ(access.headers.size(), 3u);
    EXPECT_EQ(access.headers[0].name, "X-First");
    EXPECT_EQ(access.headers[1].name, "Authorization");
    EXPECT_EQ(access.headers[1].value, "Bearer abc");
    EXPECT_EQ(access.headers[2].value, "staging");
    EXPECT_TRUE(access.cookie_file.empty());
}

TEST_F(HeaderFile, RefusesABadLineAFolderAMissingFileAndANameTwice)
{
    const auto bad = folder.path() / "bad.txt";
    test::write_file(bad, "X-Good: 1\nX-Bad s3cr3t\n");
    const auto twice = folder.path() / "twice.txt";
    test::write_file(twice, "x-token: 1\n");
    // Names are compared without case, and the message points at the second of the two in its own
    // spelling. The secret stands in the first header of one pair and in the second of the other,
    // so neither value may reach the message.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"@" + bad.string()}, bad.string() + ":2: a header is"},
        {{"@" + folder.path().string()}, "is a folder"},
        {{"@" + (folder.path() / "none.txt").string()}, "cannot be read"},
        {{"X-Token: s3cr3t", "@" + twice.string()}, twice.string() + ":1: the header x-token is given twice"},
        {{"A: 1", "a: s3cr3t"}, "--header: the header a is given twice"},
    };
    for (const auto& [texts, why] : cases) {
        SCOPED_TRACE(why);
        try {
            (void)read_site_access(texts, {});
            ADD_FAILURE() << "accepted";
        } catch (const CredentialsError& e) {
            EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("s3cr3t"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace pelmox
