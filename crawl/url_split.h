#pragma once
// The components of a URL text as views into it, split by the generic syntax and left
// exactly as written. Internal to the crawl library.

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

// Splits `url` into its components; throws UrlError when the authority is malformed
// (an unmatched bracket, or a bracketed host that is neither IPv6 nor IPvFuture).
[[nodiscard]] UrlParts split_url(std::string_view url);

// The scheme of `url` when it has one, without validating anything else.
[[nodiscard]] std::optional<std::string_view> scheme_of(std::string_view url);

[[nodiscard]] bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
[[nodiscard]] bool is_http_scheme(std::optional<std::string_view> scheme);

}  // namespace pelmox
