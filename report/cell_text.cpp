#include "report/cell_text.h"

#include <algorithm>

#include "report/utf8.h"

namespace pelmox {
namespace {

[[nodiscard]] bool needs_escape(char32_t cp)
{
    return (cp < 0x20 && cp != U'\t' && cp != U'\n') || cp == 0xFFFE || cp == 0xFFFF;
}

[[nodiscard]] bool is_hex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True when the underscore at `pos` opens "_xHHHH" and what follows would close it as
// an escape: a literal underscore or a character that is itself written escaped.
[[nodiscard]] bool underscore_looks_like_escape(std::string_view s, std::size_t pos)
{
    if (s.size() < pos + 7) return false;
    if (s[pos + 1] != 'x' && s[pos + 1] != 'X') return false;
    for (std::size_t i = pos + 2; i < pos + 6; ++i)
        if (!is_hex(s[i])) return false;
    std::size_t next = pos + 6;
    const char32_t follower = next_code_point(s, next);
    return follower == U'_' || needs_escape(follower);
}

// Printable ASCII but the underscore, which may need its escape.
[[nodiscard]] bool is_plain_ascii(char c)
{
    return c >= 0x20 && c <= 0x7E && c != '_';
}

void append_escape(std::string& out, char32_t cp)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "_x";
    for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(cp >> shift) & 0xF];
    out += '_';
}

constexpr std::size_t kEscapeLength = 7;  // "_xHHHH_"

}  // namespace

void encode_cell_text(std::string_view raw, std::string& out)
{
    out.clear();
    std::size_t decoded_units = 0;   // UTF-16 code units a reader ends up with
    std::size_t written_points = 0;  // code points handed to the writer
    for (std::size_t pos = 0; pos < raw.size();) {
        // Most of a URL is printable ASCII: one byte, one character, written as it is.
        std::size_t run_end = pos;
        while (run_end < raw.size() && is_plain_ascii(raw[run_end])) ++run_end;
        if (run_end > pos) {
            const std::size_t room = kCellTextLimit - std::max(decoded_units, written_points);
            const std::size_t taken = std::min(run_end - pos, room);
            out.append(raw.substr(pos, taken));
            decoded_units += taken;
            written_points += taken;
            if (taken < run_end - pos) return;
            pos = run_end;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = next_code_point(raw, pos);
        const bool escaped = needs_escape(cp) ||
                             (cp == U'_' && underscore_looks_like_escape(raw, start));
        const std::size_t units = cp >= 0x10000 ? 2 : 1;
        const std::size_t points = escaped ? kEscapeLength : 1;
        if (decoded_units + units > kCellTextLimit || written_points + points > kCellTextLimit)
            break;
        decoded_units += units;
        written_points += points;
        if (escaped)
            append_escape(out, cp);
        else if (cp == kReplacementCharacter)
            out += "\xEF\xBF\xBD";
        else
            out.append(raw.substr(start, pos - start));  // valid as it stands
    }
}

std::string encode_cell_text(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    encode_cell_text(raw, out);
    return out;
}

}  // namespace pelmox
