#pragma once
// The rules of a link's fragment as a browser follows it to a place in the page: which
// fragments name an element, and how the name is decoded. Pure functions.

#include <optional>
#include <string>
#include <string_view>

namespace pelmox {

// What a link's fragment asks of the page it leads to.
enum class FragmentKind {
    // The top of the page, which every page has: an empty fragment or "top" (in any case).
    top,
    // A place that the page's own script handles ("#/route", "#!route") or a text
    // fragment ("#:~:text=..."): no element's name, so not checked.
    not_a_name,
    // An element's id, or an a element's name.
    name,
};

// The fragment of a resolved link: what follows its first '#'; none without a '#'.
[[nodiscard]] std::optional<std::string_view> fragment_of(std::string_view url);

// The part of a fragment that names an element: the fragment up to its fragment
// directive (":~:"), which the browser takes off before it looks for the element.
[[nodiscard]] std::string_view element_part(std::string_view fragment);

[[nodiscard]] FragmentKind fragment_kind(std::string_view fragment);

// The fragment as the browser compares it with ids when it does not match as written:
// percent-decoded, then read as UTF-8 with U+FFFD for each byte sequence that is not.
[[nodiscard]] std::string decode_fragment(std::string_view fragment);

}  // namespace pelmox
