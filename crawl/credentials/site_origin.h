#pragma once
// A URL's origin: its scheme, host and port, which decide whether a request goes to the
// site itself. The user information plays no part, and the scheme's default port is
// the same as no port: "http://Site.test:80/a" and "http://site.test/b" share an origin,
// "http://site.test:8080/" and "https://site.test/" do not.

#include <optional>
#include <string>
#include <string_view>

namespace pelmox {

struct Origin {
    std::string scheme;  // "http" or "https"
    std::string host;    // in lower case; an IPv6 address in its brackets
    int port = 0;        // the default port of the scheme when none is written
    friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of an http(s) URL; nothing for any other, or one whose authority does not
// parse, has no host, or whose port is not a number from 1 to 65535. Never throws.
[[nodiscard]] std::optional<Origin> origin_of(std::string_view url) noexcept;

// "scheme://host", with ":port" unless it is the scheme's default.
[[nodiscard]] std::string origin_text(const Origin& origin);

// Whether `host` is an IP address (dotted IPv4 or bracketed IPv6), which has no
// subdomains for a cookie to reach.
[[nodiscard]] bool is_ip_host(std::string_view host) noexcept;

}  // namespace pelmox
