#pragma once
// The harvest of link values from a rendered page's source.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelmox {

// The HTML parser gave up on a page source.
class HarvestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most memory one page's parse may hold: gumbo keeps 30 to 45 bytes a byte of dense
// markup (a 64 MiB page of short links took 3 GB), which a page within the bound on its
// source (base/page_limits.h) must not be able to turn into gigabytes.
inline constexpr std::size_t kMostParseBytes = std::size_t{1} << 30;

// The href of every a and link element and the src of every img and script element, in
// the order of their start tags in the source, decoded and untrimmed; missing or empty
// values are skipped. Throws HarvestError when the HTML parser gives up: on a page over
// 2 GB, past `most_parse_bytes` of the parser's memory, out of memory, or past a budget
// of 2 s of CPU time plus 1 s per MB of page.
[[nodiscard]] std::vector<std::string> harvest_links(std::string_view html,
                                                     std::size_t most_parse_bytes = kMostParseBytes);

}  // namespace pelmox
