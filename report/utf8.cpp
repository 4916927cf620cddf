/*
 * Converts between UTF-8 bytes and code points. Decoding reads the length from the lead byte, then
 * checks each following byte before adding its six bits, and it moves forward on bad input too, so
 * a loop over a text always ends.
 */
#include "report/utf8.h"

namespace pelmox {
namespace {

[[nodiscard]] bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

// `pos` must be less than s.size(): the lead byte is read without a check.
char32_t next_code_point(std::string_view s, std::size_t& pos)
{
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = at(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length = 0;
    // Only the second byte's range depends on the lead; later bytes may be any continuation byte.
    unsigned char low = 0x80;   // allowed range of the second byte
    unsigned char high = 0xBF;
    char32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;        // overlong
        if (lead == 0xED) high = 0x9F;       // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;        // overlong
        if (lead == 0xF4) high = 0x8F;       // beyond U+10FFFF
    } else {
        // A stray continuation byte, or a lead that no well-formed sequence has (C0, C1, F5 and
        // up).
        ++pos;
        return kReplacementCharacter;
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 1; k < length; ++k, ++i) {
        const bool fits = i < s.size() &&
                          (k == 1 ? at(i) >= low && at(i) <= high : is_continuation(at(i)));
        if (!fits) {
            // The byte at `i` is left unread: E2 82 41 gives one U+FFFD, and the next call returns
            // "A".
            pos = i;
            return kReplacementCharacter;
        }
        // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (at(i) & 0x3F);
    }
    pos = i;
    return cp;
}

// Expects a valid code point; the value alone picks the length, one to four bytes.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace pelmox
