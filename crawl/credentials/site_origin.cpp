/*
 * Reduces a URL to the scheme, host and port that tell whether a request stays on the site.
 * origin_of lowercases scheme and host and fills in the default port, so two spellings of one
 * origin compare equal field by field. origin_text turns the result back into text for messages
 * and leaves the default port out again.
 */
#include "credentials/site_origin.h"

#include <exception>

#include "base/ascii.h"
#include "url/url_split.h"

namespace pelmox {
namespace {

int default_port(std::string_view scheme) { return scheme == "https" ? 443 : 80; }

}  // namespace

std::optional<Origin> origin_of(std::string_view url) noexcept
{
    try {
        const UrlParts parts = split_url(url);
        if (!is_http_scheme(parts.scheme) || !parts.authority) return std::nullopt;
        std::string_view authority = *parts.authority;
        // User information ends at the last '@' and is cut first, since it may hold a ':' that
        // would pass for the port's.
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        std::string_view port;
        if (authority.starts_with('[')) {
            const std::size_t close = authority.find(']');
            // Without a ']', find gives npos and npos + 1 wraps to 0, so the host is empty and the
            // URL is refused below.
            host = authority.substr(0, close + 1);
            port = authority.substr(close + 1);
        } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon);
        }
        if (host.empty()) return std::nullopt;
        Origin origin{ascii_lowercase(*parts.scheme), ascii_lowercase(host), 0};
        origin.port = default_port(origin.scheme);
        if (port.starts_with(':')) port.remove_prefix(1);
        if (!port.empty()) {
            long number = 0;
            for (const char c : port) {
                if (c < '0' || c > '9') return std::nullopt;
                number = number * 10 + (c - '0');
                // Tested after every digit, so a long run of digits cannot overflow the number.
                if (number > 65535) return std::nullopt;
            }
            if (number == 0) return std::nullopt;
            origin.port = static_cast<int>(number);
        }
        return origin;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string origin_text(const Origin& origin)
{
    std::string text = origin.scheme + "://" + origin.host;
    if (origin.port != default_port(origin.scheme)) text += ":" + std::to_string(origin.port);
    return text;
}

// Goes by shape: an opening bracket, or digits with three dots. Without it, the tail of a dotted
// address would pass for a parent domain in cookie_domain_matches.
bool is_ip_host(std::string_view host) noexcept
{
    if (host.starts_with('[')) return true;
    int dots = 0;
    for (const char c : host) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

}  // namespace pelmox
