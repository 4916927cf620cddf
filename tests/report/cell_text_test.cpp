// The cell text rule: valid UTF-8 in, escapes a reader decodes back, cut at the limit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repeat.h"
#include "report/cell_text.h"

namespace pelmox {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

using test::repeat;

struct Case {
    std::string name;
    std::string raw;
    std::string expected;
};

void expect_table(const std::vector<Case>& table)
{
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode_cell_text(c.raw), c.expected);
    }
}

TEST(CellText, KeepsValidUtf8AndReplacesEachIllFormedSequence)
{
    expect_table({
        {"ascii", "https://a.test/p?q=1", "https://a.test/p?q=1"},
        {"two, three and four bytes", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80",
         "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
        {"U+FFFD itself", kFffd, kFffd},
        {"stray continuation", "a\x80" "b", "a" + kFffd + "b"},
        {"bytes that never start a character", "\xFF\xFE\xC0\xC1\xF5", repeat(kFffd, 5)},
        {"truncated at the end", "ok\xC3", "ok" + kFffd},
        {"truncated three-byte, one replacement", "\xE2\x82x", kFffd + "x"},
        {"truncated four-byte, one replacement", "\xF0\x9F\x98!", kFffd + "!"},
        {"overlong two-byte", "\xC0\xAF", repeat(kFffd, 2)},
        {"overlong three-byte", "\xE0\x80\xAF", repeat(kFffd, 3)},
        {"UTF-16 surrogate", "\xED\xA0\x80", repeat(kFffd, 3)},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", repeat(kFffd, 4)},
        {"highest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    });
}

TEST(CellText, EscapesWhatXmlCannotCarryAndUnderscoresThatWouldReadAsEscapes)
{
    expect_table({
        {"tab and newline stay", "a\tb\nc", "a\tb\nc"},
        {"carriage return", "a\r\nb", "a_x000D_\nb"},
        {"NUL inside the text", std::string("a\0b", 3), "a_x0000_b"},
        {"unit separator", "\x1F", "_x001F_"},
        {"noncharacters", "\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
        {"DEL and C1 are valid XML", "\x7F\xC2\x85", "\x7F\xC2\x85"},
        {"literal escape", "_x0041_", "_x005F_x0041_"},
        {"literal escape, capital X", "_X00ff_", "_x005F_X00ff_"},
        {"literal closed by an escaped character", "_xABCD\r", "_x005F_xABCD_x000D_"},
        {"not hex", "_x004G_", "_x004G_"},
        {"unclosed at the end", "id_x0041", "id_x0041"},
        {"ordinary underscores", "snake_xml_case", "snake_xml_case"},
    });
}

TEST(CellText, CutsAtTheCellLimitOnACharacterBoundary)
{
    const std::string e_acute = "\xC3\xA9";
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
    expect_table({
        {"at the limit", std::string(32767, 'a'), std::string(32767, 'a')},
        {"over the limit", std::string(40000, 'a'), std::string(32767, 'a')},
        {"limit counts characters, not bytes", repeat(e_acute, 32767), repeat(e_acute, 32767)},
        {"two-byte characters over the limit", repeat(e_acute, 40000), repeat(e_acute, 32767)},
        {"astral characters count twice", repeat(smile, 20000), repeat(smile, 16383)},
        {"no half character at the edge", std::string(32766, 'a') + smile,
         std::string(32766, 'a')},
        {"an escape counts as written", std::string(32761, 'a') + "\rb",
         std::string(32761, 'a')},
        {"an escape that fits", std::string(32760, 'a') + "\rb",
         std::string(32760, 'a') + "_x000D_"},
    });
}

}  // namespace
}  // namespace pelmox
