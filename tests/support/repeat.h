#pragma once
// Long inputs made of one piece said many times, for tests and benchmarks alike.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmox::test {

[[nodiscard]] inline std::string repeat(std::string_view piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

}  // namespace pelmox::test
