/*
 * Cuts a URL text into its components without copying or decoding, and rejects an authority whose
 * brackets do not hold an IP literal. split_url takes the scheme off the front, then the fragment
 * and the query off the back, so that what is left is authority and path. The authority goes to
 * check_authority, which passes bracketed text down to the address checks; those answer with a
 * bool, and check_authority alone throws. The returned views point into the caller's text, which
 * must outlive them.
 */
#include "url_split.h"

#include <string>

#include "url_rules.h"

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

bool is_ipv4(std::string_view text)
{
    int parts = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (digits < text.size() && is_digit(text[digits])) value = value * 10 + (text[digits++] - '0');
        // A lone "0" passes, but a leading zero as in "01" does not. No digits at all covers an
        // empty text and a closing dot, as in "1.2.3.".
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text[0] == '0')) return false;
        ++parts;
        text.remove_prefix(digits);
        if (text.empty()) return parts == 4;
        if (text[0] != '.' || parts == 4) return false;
        text.remove_prefix(1);
    }
}

// RFC 4291 text form: up to eight groups of one to four hex digits, at most one "::",
// optionally ending in a dotted IPv4 address that stands for two groups.
bool is_ipv6(std::string_view text)
{
    int groups = 0;
    bool compressed = false;
    if (text.starts_with("::")) {
        compressed = true;
        text.remove_prefix(2);
        // "::" alone is the address with all groups zero.
        if (text.empty()) return true;
    } else if (text.starts_with(':')) {
        return false;
    }
    while (true) {
        std::size_t hex = 0;
        while (hex < text.size() && is_hex(text[hex])) ++hex;
        if (hex < text.size() && text[hex] == '.') {  // trailing IPv4 part
            // The digits just scanned are still in the text, so the IPv4 check sees its first
            // number too. Nothing may follow this part, hence the break.
            if (!is_ipv4(text)) return false;
            groups += 2;
            break;
        }
        // Zero digits here means an empty text or a stray character or colon, as in ":::".
        if (hex == 0 || hex > 4) return false;
        ++groups;
        text.remove_prefix(hex);
        if (text.empty()) break;
        if (text[0] != ':') return false;
        if (text.starts_with("::")) {
            // A second "::" would leave open how many groups each one stands for.
            if (compressed) return false;
            compressed = true;
            text.remove_prefix(2);
            if (text.empty()) break;
        } else {
            text.remove_prefix(1);
            // A single colon must be followed by a group: "1:" fails here, while "1::" ends the
            // loop above.
            if (text.empty()) return false;
        }
    }
    return compressed ? groups < 8 : groups == 8;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool is_ipvfuture(std::string_view text)
{
    // The shortest form has four characters, such as "v1.a".
    if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
    std::size_t i = 1;
    while (i < text.size() && is_hex(text[i])) ++i;
    if (i == 1 || i >= text.size() || text[i] != '.' || i + 1 == text.size()) return false;
    for (++i; i < text.size(); ++i)
        if (!is_unreserved(text[i]) && !is_sub_delim(text[i]) && text[i] != ':') return false;
    return true;
}

// An IPv6 literal may carry a zone identifier ("%25" and the zone, RFC 6874).
bool is_ip_literal(std::string_view text)
{
    const std::size_t zone = text.find("%25");
    // The zone must not be empty and goes with IPv6 only: "fe80::1%25eth0" is checked as
    // "fe80::1".
    if (zone != std::string_view::npos) return zone + 3 < text.size() && is_ipv6(text.substr(0, zone));
    return is_ipv6(text) || is_ipvfuture(text);
}

void check_authority(std::string_view authority)
{
    // The last "@" ends the user information, so brackets before it are not taken for the host's.
    const std::size_t at = authority.rfind('@');
    const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
    const std::size_t open = host_port.find('[');
    const std::size_t close = host_port.find(']');
    if (open == std::string_view::npos && close == std::string_view::npos) return;
    // Past this test the text starts with "[" and has one "]" after it, so close is at least 1 and
    // the length below cannot wrap around.
    if (open != 0 || close == std::string_view::npos || host_port.find('[', 1) != std::string_view::npos ||
        host_port.find(']', close + 1) != std::string_view::npos)
        throw UrlError("malformed brackets in URL authority: " + std::string(authority));
    const std::string_view literal = host_port.substr(1, close - 1);
    if (!is_ip_literal(literal))
        throw UrlError("invalid IPv6 address in URL authority: [" + std::string(literal) + "]");
    const std::string_view after = host_port.substr(close + 1);
    // Only the colon is checked here; the port's text is not examined.
    if (!after.empty() && after[0] != ':')
        throw UrlError("unexpected text after the bracketed host in URL authority: " + std::string(authority));
}

}  // namespace

std::optional<std::string_view> scheme_of(std::string_view url)
{
    if (url.empty() || !is_alpha(url[0])) return std::nullopt;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return url.substr(0, i);
        // A character such as "/" or "?" before the first colon means there is no scheme: "a/b:c"
        // has none, while "localhost:80" reads as scheme "localhost".
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

UrlParts split_url(std::string_view url)
{
    UrlParts parts;
    parts.scheme = scheme_of(url);
    std::string_view rest = parts.scheme ? url.substr(parts.scheme->size() + 1) : url;

    // The fragment is cut before the query because it may hold a "?": "a#b?c" has the fragment
    // "b?c" and no query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = rest.substr(hash + 1);
        rest = rest.substr(0, hash);
    }
    // The query must be gone before the authority is sought, or in "//h?x=/y" the authority would
    // run on to the slash inside the query.
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        const std::size_t end = rest.find('/', 2);
        parts.authority = rest.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        // The slash that ends the authority stays as the start of the path; with no slash the path
        // is empty.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        check_authority(*parts.authority);
    }
    parts.path = rest;
    return parts;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool is_http_scheme(std::optional<std::string_view> scheme)
{
    // An absent scheme gives false, so a relative text does not count as http.
    return scheme && (equals_ignoring_ascii_case(*scheme, "http") || equals_ignoring_ascii_case(*scheme, "https"));
}

}  // namespace pelmox
