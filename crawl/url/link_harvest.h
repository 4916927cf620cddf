#pragma once
// The harvest of link values from a rendered page's source.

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

// The href of every a and link element and the src of every img and script element, in
// the order of their start tags in the source, decoded and untrimmed; missing or empty
// values are skipped. Throws HarvestError when the HTML parser gives up: on a page over
// 2 GB, out of memory, or past a budget of 2 s of CPU time plus 1 s per MB of page.
[[nodiscard]] std::vector<std::string> harvest_links(std::string_view html);

}  // namespace pelmox
