#pragma once
// ASCII case rules for the texts of the protocols the scanner speaks (schemes, host
// names, header and robots.txt keys): only the 26 letters change case, whatever the
// locale, and no other byte is touched.

#include <string>
#include <string_view>

namespace pelmox {

[[nodiscard]] constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

[[nodiscard]] inline std::string ascii_lowercase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower) c = ascii_lower(c);
    return lower;
}

[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

}  // namespace pelmox
