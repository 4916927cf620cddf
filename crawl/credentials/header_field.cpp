/*
 * Checks one header line before it can reach a request. parse_header_line cuts the line at its
 * first colon, tests the name, then the trimmed value, and throws at the first rule broken.
 * is_http_token and is_utf8 are plain predicates over the bytes, without shared state, so they can
 * also be called on their own.
 */
#include "credentials/header_field.h"

#include <array>
#include <cstdint>

#include "base/ascii.h"

namespace pelmox {
namespace {

// Set by the HTTP layer from the message itself; a second one breaks the message.
constexpr std::array<std::string_view, 10> kTransportHeaders{
    "host", "content-length", "transfer-encoding", "connection", "keep-alive",
    "upgrade", "te", "trailer", "proxy-connection", "expect"};

constexpr bool is_tchar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

constexpr bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool is_http_token(std::string_view text) noexcept
{
    if (text.empty()) return false;
    for (const char c : text)
        if (!is_tchar(c)) return false;
    return true;
}

// Decodes each sequence into its code point, since a lead byte and continuation bytes of the right
// shape can still spell a forbidden value. For "é", the bytes C3 A9 give 0x03, then (0x03 << 6) |
// 0x29 = 0xE9. Empty text passes.
bool is_utf8(std::string_view text) noexcept
{
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t point = 0;
        // C0 and C1 could only begin overlong two-byte forms, and F5 and up only points past
        // U+10FFFF, so none of them is a lead byte here; nor is a stray continuation byte.
        if (byte >= 0xc2 && byte <= 0xdf) length = 2, point = byte & 0x1fU;
        else if (byte >= 0xe0 && byte <= 0xef) length = 3, point = byte & 0x0fU;
        else if (byte >= 0xf0 && byte <= 0xf4) length = 4, point = byte & 0x07U;
        else return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0U) != 0x80) return false;
            point = (point << 6) | (next & 0x3fU);
        }
        // The bytes E0 80 80 decode to 0, below 0x800, and are refused as overlong; ED A0 80 gives
        // 0xD800, a surrogate.
        if ((length == 3 && point < 0x800) || (length == 4 && point < 0x10000) || point > 0x10ffff ||
            (point >= 0xd800 && point <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

HeaderField parse_header_line(std::string_view line, std::string_view where)
{
    const std::string head(where);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        throw CredentialsError(head + ": a header is \"Name: value\", and this one has no ':'");
    const std::string_view name = line.substr(0, colon);
    if (!is_http_token(name)) {
        // A name with a control character is not echoed: it may be a pasted secret.
        bool printable = true;
        for (const char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) printable = false;
        throw CredentialsError(head + ": the header name " + (printable ? "\"" + std::string(name) + "\" " : "") +
                               "is not a token (letters, digits and !#$%&'*+-.^_`|~, no spaces)");
    }
    for (const std::string_view transport : kTransportHeaders)
        if (equals_ignoring_ascii_case(name, transport))
            throw CredentialsError(head + ": " + std::string(name) + " is set by HTTP itself and cannot be given");
    // Only the first colon splits the line, so the value may hold more of them. Trimming comes
    // before the checks, so a value of mere blanks ends up empty and is refused below.
    const std::string_view value = trimmed(line.substr(colon + 1));
    for (const char c : value) {
        if (c == '\r' || c == '\n') throw CredentialsError(head + ": the value of " + std::string(name) + " holds a line break");
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and count as a control character.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            throw CredentialsError(head + ": the value of " + std::string(name) + " holds a control character");
    }
    if (value.empty()) throw CredentialsError(head + ": the header " + std::string(name) + " has no value");
    if (!is_utf8(value)) throw CredentialsError(head + ": the value of " + std::string(name) + " is not UTF-8 text");
    return {std::string(name), std::string(value)};
}

}  // namespace pelmox
