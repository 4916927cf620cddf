#include "url/anchor_rules.h"

#include <cstdint>
#include <utility>

#include "base/ascii.h"

namespace pelmox {
namespace {

constexpr std::string_view kDirective = ":~:";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The length of the UTF-8 sequence at the start of `bytes` and whether it is well formed
// (no overlong form, surrogate or code point past U+10FFFF). An ill-formed one is its
// longest start that could still have begun a sequence, at least one byte: the decoder
// gives one U+FFFD for it, as browsers' decoders do.
std::pair<std::size_t, bool> utf8_sequence(std::string_view bytes)
{
    const auto byte = [&bytes](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) return {1, true};
    std::size_t length = 0;
    std::uint8_t low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {1, false};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const bool fits = i < bytes.size() && byte(i) >= (i == 1 ? low : 0x80) && byte(i) <= (i == 1 ? high : 0xBF);
        if (!fits) return {i, false};
    }
    return {length, true};
}

}  // namespace

std::optional<std::string_view> fragment_of(std::string_view url)
{
    const std::size_t hash = url.find('#');
    if (hash == std::string_view::npos) return std::nullopt;
    return url.substr(hash + 1);
}

std::string_view element_part(std::string_view fragment)
{
    return fragment.substr(0, fragment.find(kDirective));
}

FragmentKind fragment_kind(std::string_view fragment)
{
    const std::string_view name = element_part(fragment);
    if (name.empty()) return name.size() == fragment.size() ? FragmentKind::top : FragmentKind::not_a_name;
    if (name.front() == '/' || name.front() == '!') return FragmentKind::not_a_name;
    if (equals_ignoring_ascii_case(decode_fragment(name), "top")) return FragmentKind::top;
    return FragmentKind::name;
}

std::string decode_fragment(std::string_view fragment)
{
    std::string bytes;
    bytes.reserve(fragment.size());
    for (std::size_t i = 0; i < fragment.size(); ++i) {
        if (fragment[i] == '%' && i + 2 < fragment.size() && hex_value(fragment[i + 1]) >= 0 &&
            hex_value(fragment[i + 2]) >= 0) {
            bytes.push_back(static_cast<char>(hex_value(fragment[i + 1]) * 16 + hex_value(fragment[i + 2])));
            i += 2;
        } else {
            bytes.push_back(fragment[i]);
        }
    }
    std::string text;
    text.reserve(bytes.size());
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const auto [length, well_formed] = utf8_sequence(rest);
        if (well_formed) text.append(rest.substr(0, length));
        else text.append(kReplacement);
        rest.remove_prefix(length);
    }
    return text;
}

}  // namespace pelmox
