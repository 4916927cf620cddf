/*
 * Both public functions run one loop that decodes a code point at a time and escapes it, copies
 * its input bytes or puts U+FFFD in its place.
 */
#include "report/xml_text.h"

#include "report/utf8.h"

namespace pelmox {
namespace {

[[nodiscard]] bool xml_can_carry(char32_t cp)
{
    if (cp < 0x20) return cp == U'\t' || cp == U'\n' || cp == U'\r';
    return cp != 0xFFFE && cp != 0xFFFF;
}

void append_xml(std::string& out, std::string_view raw, bool attribute)
{
    // The loop has no step of its own: next_code_point moves pos on, so each `continue` goes to
    // the next character.
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t start = pos;
        const char32_t cp = next_code_point(raw, pos);
        switch (cp) {
        case U'&': out += "&amp;"; continue;
        case U'<': out += "&lt;"; continue;
        case U'>': out += "&gt;"; continue;
        default: break;
        }
        if (attribute) {
            switch (cp) {
            case U'"': out += "&quot;"; continue;
            // Left raw, these three would reach the reader as spaces.
            case U'\t': out += "&#9;"; continue;
            case U'\n': out += "&#10;"; continue;
            case U'\r': out += "&#13;"; continue;
            default: break;
            }
        }
        // A decoded U+FFFD may stand for malformed bytes, so it is written afresh, not copied from
        // raw.
        if (!xml_can_carry(cp) || cp == kReplacementCharacter)
            append_utf8(out, kReplacementCharacter);
        else
            out.append(raw.substr(start, pos - start));
    }
}

}  // namespace

void append_xml_content(std::string& out, std::string_view raw) { append_xml(out, raw, false); }

void append_xml_attribute(std::string& out, std::string_view raw) { append_xml(out, raw, true); }

}  // namespace pelmox
