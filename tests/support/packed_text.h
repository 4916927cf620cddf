#pragma once
// Texts packed as the page read packs a large source (the zlib format, then base64), for
// tests and benchmarks that hand the scanner packed sources of any size, deflate bombs
// included, without ever holding the unpacked text.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmox::test {

// The zlib format of `piece` said `times` times, deflated as it is produced.
[[nodiscard]] std::string zlib_of_repeated(std::string_view piece, std::size_t times);

// Standard base64, with padding.
[[nodiscard]] std::string base64_of(std::string_view bytes);

}  // namespace pelmox::test
