// The link harvest on arbitrary bytes: it returns or says that the parser gave up, and
// what it returns comes from the page. Every value belongs to a start tag of its own, so
// there are never more values than '<' in the input; and where the parser has nothing
// to decode or rewrite, every value is a piece of the input as written. The parser
// decodes character references ('&'), turns CR and CRLF into LF, and puts U+FFFD for NUL,
// for invalid UTF-8 and for the code points it counts as invalid (C0 controls other than
// tab, LF, FF and CR; DEL and the C1 controls; surrogates; noncharacters).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "url/url_rules.h"

namespace {

bool parser_replaces(char32_t code)
{
    return (code < 0x20 && code != '\t' && code != '\n' && code != '\f') || (code >= 0x7F && code <= 0x9F) ||
           (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

// Valid UTF-8 with no code point that the parser replaces.
bool is_kept_text(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (lead < 0x80) {
            if (parser_replaces(lead)) return false;
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) { length = 2; code = lead & 0x1F; }
        else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; code = lead & 0x0F; }
        else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; code = lead & 0x07; }
        else return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
            parser_replaces(code))
            return false;
        i += length;
    }
    return true;
}

bool written_as_is(std::string_view html)
{
    return html.find('&') == std::string_view::npos && is_kept_text(html);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> links;
    try {
        links = pelmox::harvest_links(html);
    } catch (const pelmox::HarvestError&) {
        return 0;
    }
    FUZZ_CHECK(links.size() <= static_cast<std::size_t>(std::count(html.begin(), html.end(), '<')));
    const bool as_is = written_as_is(html);
    for (const std::string& link : links) {
        FUZZ_CHECK(!link.empty());
        if (as_is) FUZZ_CHECK(html.find(link) != std::string_view::npos);
    }
    return 0;
}
