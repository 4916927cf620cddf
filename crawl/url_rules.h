#pragma once
// The rules by which the crawl compares, classifies and resolves addresses, and the
// harvest of link values from a rendered page. Pure functions: no state, no logging.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pelmox {

// A text that the URL parser rejects (for instance a malformed bracketed host).
class UrlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The HTML parser gave up on a page source.
class HarvestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cuts the text at its first '#' and strips every trailing '/'. Never fails.
[[nodiscard]] std::string normalize_url(std::string_view url);

// True when the path (no query, fragment or last-segment parameters) ends in
// '.' plus 1 to 8 ASCII letters or digits, case-insensitively. Throws UrlError.
[[nodiscard]] bool is_file_url(std::string_view url);

// The authority exactly as written, or "" when the text has none. Throws UrlError.
[[nodiscard]] std::string authority_of(std::string_view url);

// Resolves a raw link value against the page's normalised URL (RFC 3986 5.2,
// non-strict). The result is not normalised. Throws UrlError.
[[nodiscard]] std::string resolve_link(std::string_view page_url, std::string_view link);

// The href of every a and link element and the src of every img and script element,
// in document order, decoded and untrimmed; missing or empty values are skipped.
// Throws HarvestError.
[[nodiscard]] std::vector<std::string> harvest_links(std::string_view html);

}  // namespace pelmox
