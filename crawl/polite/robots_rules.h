#pragma once
// robots.txt as RFC 9309 reads it: which group applies to a crawler, its Allow and
// Disallow rules (the longest match wins), and its Crawl-delay. Pure functions.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmox {

struct RobotsRule {
    bool allow = false;
    // As compared: percent-encoding normalised (see robots_comparable), a path that
    // began with neither '/' nor '*' given its '/'; '*' and a final '$' keep their meaning.
    std::string pattern;
};

// The most rules kept of the groups that apply: a verdict costs each rule time linear in
// the URL, so this bounds what one verdict costs (robots_bench: 0.16 ms for 10,000 plain
// paths, 2.6 ms for 10,000 patterns with '*' against a URL of 100 bytes, ten times that
// for 1,000 bytes). Real files hold far fewer; the rules after it are dropped, as the
// file past its 500 KiB is.
inline constexpr std::size_t kMostRobotsRules = 10'000;

// The rules that apply to one crawler; no rule allows everything.
struct RobotsRules {
    std::vector<RobotsRule> rules;
    // Seconds, from the groups that apply (the largest when several give one).
    std::optional<double> crawl_delay;
    // Rules of those groups past kMostRobotsRules, which are not kept.
    std::size_t dropped = 0;
};

// Rules under which nothing may be visited (for a robots.txt that could not be read).
[[nodiscard]] RobotsRules robots_disallow_all();

// The product token of a user agent: the letters, '_' and '-' that begin it
// ("PelmoxBot/2.0 (+https://x.test)" gives "PelmoxBot"); empty when it begins otherwise.
[[nodiscard]] std::string robots_product_token(std::string_view user_agent);

// The rules of every group whose user-agent line names `product_token` (ignoring case),
// or, when none does, of every group named "*"; no rules when neither exists. Lines may
// end in LF, CR or CRLF; '#' begins a comment; keys ignore case; unknown lines and
// rules before the first user-agent line are ignored. Of the rules that apply, the
// first kMostRobotsRules are kept and the rest counted in `dropped`.
[[nodiscard]] RobotsRules parse_robots(std::string_view text, std::string_view product_token);

// A path or pattern as robots.txt rules compare them: a percent-encoded unreserved
// character is decoded, every other percent-encoding gets upper-case digits, and bytes
// outside printable ASCII (and the ones browsers encode in paths) are percent-encoded.
[[nodiscard]] std::string robots_comparable(std::string_view text);

// The part of an absolute URL that rules match: its path and "?query", "/" for an
// empty path, made comparable.
[[nodiscard]] std::string robots_path_of(std::string_view url);

// Whether the rules allow `path` (as robots_path_of gives it): the matching rule with the
// longest pattern decides, Allow when an Allow and a Disallow are equally long; no
// matching rule allows. "/robots.txt" is always allowed. Each rule is matched in time
// linear in the path and its pattern.
[[nodiscard]] bool robots_allow(const RobotsRules& rules, std::string_view path);

// Whether the rules allow a URL as the scan holds it. Its trailing slashes were cut, so
// a path without a query must also be allowed with one '/' after it: the page may have
// written it so, and the server may well answer the one with the other.
// Throws UrlError on a malformed authority.
[[nodiscard]] bool robots_allow_url(const RobotsRules& rules, std::string_view url);

}  // namespace pelmox
