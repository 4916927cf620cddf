#pragma once
// Reading UTF-8 one code point at a time, as the report's text formats need it.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmox {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos` and advances past it. An ill-formed sequence yields
// U+FFFD and advances past its longest valid prefix only (at least one byte), so the
// byte that broke it starts the next character.
[[nodiscard]] char32_t next_code_point(std::string_view s, std::size_t& pos);

// Appends `cp` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace pelmox
