#pragma once
// The components of a URL text as views into it (scheme, authority, path, query,
// fragment), left exactly as written.

#include <optional>
#include <string_view>

namespace pelmox {

struct UrlParts {
    std::optional<std::string_view> scheme;     // without its ':'
    std::optional<std::string_view> authority;  // without its leading "//"
    std::string_view path;
    std::optional<std::string_view> query;      // without its '?'
    std::optional<std::string_view> fragment;   // without its '#'
};

// Splits `url`: the authority runs from "//" to the first '/', '?' or '#'.
// Throws UrlError when the authority is malformed (see check_authority).
[[nodiscard]] UrlParts split_url(std::string_view url);

// The same split as a browser reads an http(s) reference whose backslashes have already
// become '/': any number of slashes may open the authority ("///host/x" names host).
[[nodiscard]] UrlParts split_url_as_browser(std::string_view url);

// Throws UrlError when `authority` holds '[' without ']' or the reverse, a bracket
// anywhere but around the host, text other than ":port" after the bracketed host, or a
// bracketed host that is neither an RFC 3986 IPv6 address nor an IPvFuture literal.
void check_authority(std::string_view authority);

// The scheme of `url` when it has one (ASCII letter, then letters, digits, '+', '-',
// '.', up to the first ':'), without validating anything else.
[[nodiscard]] std::optional<std::string_view> scheme_of(std::string_view url);

// Whether a scheme is "http" or "https", in any case.
[[nodiscard]] bool is_http_scheme(std::optional<std::string_view> scheme);

// True when the URL starts with "http://" or "https://" (scheme in any case): the only
// URLs that the scanner sends anywhere.
[[nodiscard]] bool has_web_scheme(std::string_view url) noexcept;

}  // namespace pelmox
