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

// A hostile page: it replaces its own CompressionStream with one that gives, whatever it
// is handed, the zlib format of `bomb_bytes` zeros, so that the read's packing of its
// source (which the bomb itself makes long enough to be packed) hands the scanner a
// deflate bomb. `body` follows the script.
[[nodiscard]] std::string deflate_bomb_page(std::size_t bomb_bytes, std::string_view body);

}  // namespace pelmox::test
