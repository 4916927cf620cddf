/*
 * Cuts a URL text into views of its components and checks the bracketed host of its authority.
 * split_url and split_url_as_browser share split(), which takes off the scheme, then the fragment,
 * the query and the authority, and leaves the rest as the path. An authority goes through
 * check_authority before split() returns, so a malformed bracketed host ends in a UrlError and not
 * in a result. The views point into the caller's text, which must outlive them.
 */
#include "url/url_split.h"

#include <string>

#include "base/ascii.h"
#include "url/url_error.h"

namespace pelmox {
namespace {

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr bool is_unreserved(char c)
{
    return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
constexpr bool is_sub_delim(char c)
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// RFC 3986 dec-octet, four of them: 0 to 255, no leading zero.
bool is_ipv4(std::string_view text)
{
    // `part` numbers the octet being read. The text must end right after the fourth: "1.2.3" ends
    // at part 3 and fails, and "1.2.3.4.5" still has a '.' at part 4 and fails.
    for (int part = 1;; ++part) {
        // Counting goes up to four digits, one more than allowed, so that an overlong run is seen
        // as such and `value` stays small.
        std::size_t digits = 0;
        while (digits < text.size() && digits < 4 && is_digit(text[digits])) ++digits;
        if (digits == 0 || digits > 3 || (digits > 1 && text[0] == '0')) return false;
        int value = 0;
        for (std::size_t i = 0; i < digits; ++i) value = value * 10 + (text[i] - '0');
        if (value > 255) return false;
        text.remove_prefix(digits);
        if (text.empty()) return part == 4;
        if (text[0] != '.' || part == 4) return false;
        text.remove_prefix(1);
    }
}

// RFC 3986 IPv6address: up to eight groups of one to four hex digits, at most one "::"
// standing for at least one group, optionally ending in a dotted IPv4 address that
// stands for two groups. No zone identifier (browsers refuse one too).
bool is_ipv6(std::string_view text)
{
    // Counts the 16-bit groups written out; `compressed` records that the one permitted "::" has
    // been used.
    int groups = 0;
    bool compressed = false;
    if (text.starts_with("::")) {
        compressed = true;
        text.remove_prefix(2);
        if (text.empty()) return true;
    } else if (text.starts_with(':')) {
        return false;
    }
    while (true) {
        std::size_t hex = 0;
        while (hex < text.size() && is_hex(text[hex])) ++hex;
        // The hex scan also runs over the first decimal octet. Nothing has been removed from
        // `text` yet, so is_ipv4 gets the dotted address from its first digit, and it must reach
        // to the end.
        if (hex < text.size() && text[hex] == '.') {  // the trailing IPv4 part
            if (!is_ipv4(text)) return false;
            groups += 2;
            break;
        }
        if (hex == 0 || hex > 4) return false;
        ++groups;
        text.remove_prefix(hex);
        if (text.empty()) break;
        if (text[0] != ':') return false;
        if (text.starts_with("::")) {
            if (compressed) return false;
            compressed = true;
            text.remove_prefix(2);
            // A "::" may end the address, as in "fe80::", whereas a single ':' must be followed by
            // another group.
            if (text.empty()) break;
        } else {
            text.remove_prefix(1);
            if (text.empty()) return false;
        }
        if (groups > 8) return false;
    }
    return compressed ? groups < 8 : groups == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" ), the "v" in either case.
bool is_ipvfuture(std::string_view text)
{
    if (text.empty() || (text[0] != 'v' && text[0] != 'V')) return false;
    std::size_t i = 1;
    while (i < text.size() && is_hex(text[i])) ++i;
    // i == 1 means no hex digit followed the 'v'; the last test demands at least one character
    // after the '.'.
    if (i == 1 || i >= text.size() || text[i] != '.' || i + 1 == text.size()) return false;
    for (++i; i < text.size(); ++i)
        if (!is_unreserved(text[i]) && !is_sub_delim(text[i]) && text[i] != ':') return false;
    return true;
}

// The authority as it appears in a message: cut after 200 bytes, at a character boundary,
// so that a huge or binary link cannot flood the log line and the report cell.
std::string for_message(std::string_view text)
{
    constexpr std::size_t kLimit = 200;
    if (text.size() <= kLimit) return std::string(text);
    // In UTF-8 a byte of the form 10xxxxxx continues a character. While the first byte to be
    // dropped is one, the cut moves back, so that the whole character is dropped.
    std::size_t cut = kLimit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "\u2026";
}

[[noreturn]] void reject(const char* what, std::string_view authority)
{
    throw UrlError(std::string(what) + " in URL authority: " + for_message(authority));
}

UrlParts split(std::string_view url, bool browser_slashes)
{
    UrlParts parts;
    parts.scheme = scheme_of(url);
    std::string_view rest = parts.scheme ? url.substr(parts.scheme->size() + 1) : url;

    // The fragment goes first, since a '?' after '#' belongs to it: "a#b?c" has the fragment "b?c"
    // and no query. A bare '#' or '?' gives a present but empty component, which differs from an
    // absent one.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    // With query and fragment gone, only a '/' can end the authority. For "///host/x" the plain
    // split gives an empty authority and the path "/host/x"; the browser split gives "host" and
    // "/x".
    if (rest.starts_with("//")) {
        std::size_t start = 2;
        if (browser_slashes)
            while (start < rest.size() && rest[start] == '/') ++start;
        const std::size_t end = rest.find('/', start);
        parts.authority = rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        check_authority(*parts.authority);
    }
    parts.path = rest;
    return parts;
}

}  // namespace

void check_authority(std::string_view authority)
{
    constexpr auto npos = std::string_view::npos;
    const std::size_t first_open = authority.find('[');
    const std::size_t first_close = authority.find(']');
    // Without brackets nothing more is checked: user info, host name and port pass as written.
    if (first_open == npos && first_close == npos) return;
    if (first_close == npos) reject("'[' without ']'", authority);
    if (first_open == npos) reject("']' without '['", authority);

    // Brackets may only enclose the host: after the last '@', before any ":port".
    const std::size_t at = authority.rfind('@');
    // The host starts after the last '@', or at the beginning when there is no user info. The
    // first '[' must stand exactly there.
    const std::size_t open = at == npos ? 0 : at + 1;
    if (first_open != open || authority.find('[', open + 1) != npos)
        reject("'[' outside the bracketed host", authority);
    const std::size_t close = authority.find(']', open);
    // No ']' after the '[' means that the one found earlier lies in the user info, as in "]@[::1".
    if (close == npos || first_close < open) reject("']' outside the bracketed host", authority);
    const std::string_view after = authority.substr(close + 1);
    if (after.find(']') != npos) reject("']' outside the bracketed host", authority);
    // Only the ':' is required here; what follows it is not checked to be a number.
    if (!after.empty() && after[0] != ':') reject("unexpected text after the bracketed host", authority);

    const std::string_view literal = authority.substr(open + 1, close - open - 1);
    // 'v' is not a hex digit, so no IPv6 address can start with it and the first character settles
    // the form. An empty "[]" goes to is_ipv6, which refuses it.
    if (!literal.empty() && (literal[0] == 'v' || literal[0] == 'V')) {
        if (!is_ipvfuture(literal)) reject("invalid IPvFuture address", authority);
    } else if (!is_ipv6(literal)) {
        reject("invalid IPv6 address", authority);
    }
}

std::optional<std::string_view> scheme_of(std::string_view url)
{
    if (url.empty() || !is_alpha(url[0])) return std::nullopt;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return url.substr(0, i);
        // A character such as '/' before the first ':' rules out a scheme, so "a/b:c" has none.
        // "localhost:8080" does yield the scheme "localhost".
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

UrlParts split_url(std::string_view url) { return split(url, false); }
UrlParts split_url_as_browser(std::string_view url) { return split(url, true); }

bool is_http_scheme(std::optional<std::string_view> scheme)
{
    return scheme && (equals_ignoring_ascii_case(*scheme, "http") || equals_ignoring_ascii_case(*scheme, "https"));
}

bool has_web_scheme(std::string_view url) noexcept
{
    const std::optional<std::string_view> scheme = scheme_of(url);
    // is_http_scheme is false for an absent scheme, so `scheme` is dereferenced only when it holds
    // a value. "http:x" fails for want of "//".
    return is_http_scheme(scheme) && url.substr(scheme->size() + 1).starts_with("//");
}

}  // namespace pelmox
