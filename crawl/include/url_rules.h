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

// True when the path (no query or fragment, and for http(s) no parameters of the last
// segment) ends in '.' plus 1 to 8 ASCII letters or digits, case-insensitively.
// Throws UrlError on a malformed authority.
[[nodiscard]] bool is_file_url(std::string_view url);

// The authority exactly as written between "//" and the first '/', '?' or '#', or ""
// when the text has none. Throws UrlError on a malformed authority: '[' without ']' or
// the reverse, or a bracketed host that is neither an IPv6 address nor IPvFuture.
[[nodiscard]] std::string authority_of(std::string_view url);

// Resolves a raw link value against the page's normalised URL (RFC 3986 5.2, non-strict).
// The value is first cleaned as a browser cleans it (C0 controls and spaces at its ends
// and every tab, CR and LF inside removed). A link under another scheme than the page's
// comes back as cleaned; any other result is built from components, with the page's
// scheme in lower case and the page's texts as written. On an http(s) page the link's
// own parts are read as a browser reads them: '\' before the query is '/', extra
// slashes after "//" are skipped, "%2e" counts as a dot segment, and the bytes browsers
// percent-encode are encoded. The result is not normalised. Throws UrlError on a
// malformed authority in the link or the page.
[[nodiscard]] std::string resolve_link(std::string_view page_url, std::string_view link);

// The href of every a and link element and the src of every img and script element, in
// the order of their start tags in the source, decoded and untrimmed; missing or empty
// values are skipped. Throws HarvestError when the HTML parser gives up: on a page over
// 2 GB, out of memory, or past a budget of 2 s of CPU time plus 1 s per MB of page.
[[nodiscard]] std::vector<std::string> harvest_links(std::string_view html);

}  // namespace pelmox
