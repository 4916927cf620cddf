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

// The most bytes of a page's visible text that a harvest keeps.
inline constexpr std::size_t kMostPageTextBytes = 64 * 1024;

// What a harvest gathers besides the links.
struct HarvestWants {
    bool names = false;
    bool text = false;
};

// One parse of a page, and what it gave.
struct PageHarvest {
    // As harvest_links() gives them.
    std::vector<std::string> links;
    // With `names`: every name a link's fragment can lead to, each once, sorted: the id of
    // every element and the name of every HTML a element of the rendered document (not
    // those inside a template's content or a noscript, which the browser does not render).
    std::vector<std::string> names;
    // With `text`: the title's text, and the text the page shows (outside its head,
    // scripts, styles, templates and noscripts), each with its runs of white space made
    // one space and trimmed, the text of each element that is not inline (a, b, span, ...)
    // set apart by a space; the text at most kMostPageTextBytes.
    std::string title;
    std::string text;
};

// The links, and what `wants` asks for, from one parse. Throws HarvestError as
// harvest_links() does.
[[nodiscard]] PageHarvest harvest_page(std::string_view html, HarvestWants wants,
                                       std::size_t most_parse_bytes = kMostParseBytes);

}  // namespace pelmox
