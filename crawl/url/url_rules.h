#pragma once
// The rules by which the crawl compares, classifies and resolves addresses, and the
// harvest of link values from a rendered page (link_harvest.h). Pure functions: no state,
// no logging.

#include <string>
#include <string_view>

#include "url/link_harvest.h"
#include "url/url_error.h"

namespace pelmox {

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

}  // namespace pelmox
