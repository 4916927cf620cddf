#include "polite/robots_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/ascii.h"
#include "url/url_split.h"

namespace pelmox {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

[[nodiscard]] int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 3986 unreserved characters: their percent-encoding means the same as the character.
[[nodiscard]] bool is_unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Bytes that never stand for themselves in a request's path.
[[nodiscard]] bool must_encode(unsigned char c)
{
    if (c <= 0x20 || c >= 0x7F) return true;
    switch (c) {
    case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return true;
    default:
        return false;
    }
}

void append_encoded(std::string& out, unsigned char c)
{
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
}

[[nodiscard]] bool is_token_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

[[nodiscard]] std::string_view trim(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// A user-agent line's value against our token: "*" is the group for every crawler;
// otherwise the value's own product token is compared.
enum class AgentMatch { none, everyone, us };

[[nodiscard]] AgentMatch match_agent(std::string_view value, std::string_view product_token)
{
    if (!value.empty() && value.front() == '*' && trim(value.substr(1)).empty()) return AgentMatch::everyone;
    const std::string named = robots_product_token(value);
    if (!named.empty() && equals_ignoring_ascii_case(named, product_token)) return AgentMatch::us;
    return AgentMatch::none;
}

[[nodiscard]] std::optional<double> parse_delay(std::string_view value)
{
    double seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    if (!std::isfinite(seconds) || seconds < 0) return std::nullopt;
    return seconds;
}

// Where `needle` (not empty) first occurs in `text` at or after `from`, by Knuth, Morris
// and Pratt: linear in what it reads of the text, whatever the bytes. `border` is room
// for its table, kept between calls.
[[nodiscard]] std::size_t find_from(std::string_view text, std::size_t from, std::string_view needle,
                                    std::vector<std::size_t>& border)
{
    if (needle.size() > text.size() - from) return std::string_view::npos;
    border.assign(needle.size(), 0);
    for (std::size_t i = 1, k = 0; i < needle.size(); ++i) {
        while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
        if (needle[i] == needle[k]) ++k;
        border[i] = k;
    }
    for (std::size_t i = from, k = 0; i < text.size(); ++i) {
        // Nothing matched yet: on to the next byte that can begin a match (memchr's pace).
        if (k == 0 && (i = text.find(needle[0], i)) == std::string_view::npos) break;
        while (k > 0 && text[i] != needle[k]) k = border[k - 1];
        if (text[i] == needle[k]) ++k;
        if (k == needle.size()) return i + 1 - needle.size();
    }
    return std::string_view::npos;
}

// A pattern matches the start of a path, or all of it when it ends in '$'; '*' matches
// any run of bytes. The part before the first '*' must begin the path; each part after
// it is taken where it first occurs after the part before (the earliest place leaves the
// most room for the rest), and a final part of a '$' pattern must end the path. Each
// search reads the path at most once, so a match costs time linear in the path and the
// pattern, not their product.
[[nodiscard]] bool pattern_matches(std::string_view pattern, std::string_view path, std::vector<std::size_t>& border)
{
    const bool whole = !pattern.empty() && pattern.back() == '$';
    if (whole) pattern.remove_suffix(1);
    std::size_t star = pattern.find('*');
    const std::string_view first = pattern.substr(0, star);
    if (!path.starts_with(first)) return false;
    if (star == std::string_view::npos) return !whole || path.size() == first.size();
    std::size_t at = first.size();
    pattern.remove_prefix(star + 1);
    while ((star = pattern.find('*')) != std::string_view::npos) {
        const std::string_view part = pattern.substr(0, star);
        pattern.remove_prefix(star + 1);
        if (part.empty()) continue;
        const std::size_t found = find_from(path, at, part, border);
        if (found == std::string_view::npos) return false;
        at = found + part.size();
    }
    if (whole) return path.size() - at >= pattern.size() && path.ends_with(pattern);
    return pattern.empty() || find_from(path, at, pattern, border) != std::string_view::npos;
}

}  // namespace

RobotsRules robots_disallow_all() { return RobotsRules{{RobotsRule{false, "/"}}, std::nullopt}; }

std::string robots_product_token(std::string_view user_agent)
{
    user_agent = trim(user_agent);
    std::size_t end = 0;
    while (end < user_agent.size() && is_token_char(user_agent[end])) ++end;
    return std::string(user_agent.substr(0, end));
}

std::string robots_comparable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            const auto decoded = static_cast<unsigned char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            if (is_unreserved(decoded)) out += static_cast<char>(decoded);
            else append_encoded(out, decoded);
            i += 2;
        } else if (must_encode(c)) {
            append_encoded(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string robots_path_of(std::string_view url)
{
    const UrlParts parts = split_url(url);
    std::string path(parts.path.empty() ? std::string_view("/") : parts.path);
    if (parts.query) path.append("?").append(*parts.query);
    return robots_comparable(path);
}

RobotsRules parse_robots(std::string_view text, std::string_view product_token)
{
    RobotsRules ours, everyones;
    bool ours_found = false;
    // The group being read: whom it names, and whether its user-agent lines are still
    // coming (a user-agent line after a rule begins the next group).
    bool in_group = false, naming = false, for_us = false, for_everyone = false;

    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("\r\n");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        line = line.substr(0, line.find('#'));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));

        if (equals_ignoring_ascii_case(key, "user-agent")) {
            if (!naming) for_us = for_everyone = false;
            in_group = naming = true;
            const AgentMatch match = match_agent(value, product_token);
            for_us = for_us || (match == AgentMatch::us && !product_token.empty());
            for_everyone = for_everyone || match == AgentMatch::everyone;
            ours_found = ours_found || for_us;
            continue;
        }
        const bool allow = equals_ignoring_ascii_case(key, "allow");
        const bool disallow = equals_ignoring_ascii_case(key, "disallow");
        const bool delay = equals_ignoring_ascii_case(key, "crawl-delay");
        if (!allow && !disallow && !delay) continue;  // sitemap and the unknown belong to no group
        naming = false;
        if (!in_group) continue;

        const auto add = [&](RobotsRules& to) {
            if (delay) {
                if (const auto seconds = parse_delay(value))
                    to.crawl_delay = std::max(to.crawl_delay.value_or(0.0), *seconds);
            } else if (!value.empty()) {
                // insert() at the front trips a false -Wrestrict in g++ 12.
                std::string pattern = robots_comparable(value);
                if (pattern.front() != '/' && pattern.front() != '*') pattern = std::string(1, '/').append(pattern);
                if (to.rules.size() == kMostRobotsRules) ++to.dropped;
                else to.rules.push_back({allow, std::move(pattern)});
            }
        };
        if (for_us) add(ours);
        if (for_everyone) add(everyones);
    }
    return ours_found ? ours : everyones;
}

bool robots_allow(const RobotsRules& rules, std::string_view path)
{
    if (path == "/robots.txt") return true;
    const RobotsRule* decisive = nullptr;
    std::vector<std::size_t> border;
    for (const RobotsRule& rule : rules.rules) {
        if (!pattern_matches(rule.pattern, path, border)) continue;
        if (!decisive || rule.pattern.size() > decisive->pattern.size() ||
            (rule.pattern.size() == decisive->pattern.size() && rule.allow))
            decisive = &rule;
    }
    return !decisive || decisive->allow;
}

bool robots_allow_url(const RobotsRules& rules, std::string_view url)
{
    const UrlParts parts = split_url(url);
    const std::string path = robots_path_of(url);
    if (path == "/robots.txt") return true;
    if (!robots_allow(rules, path)) return false;
    if (parts.path.empty() || parts.query) return true;
    return robots_allow(rules, robots_comparable(std::string(parts.path) + "/"));
}

}  // namespace pelmox
