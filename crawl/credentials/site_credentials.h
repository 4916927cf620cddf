#pragma once
// Which request carries the site's headers and cookies: exactly those to the origin of
// the start URL (scheme, host and port), from the probe and from the browser; none to
// another host, another port of the same host or the other scheme, whatever a redirect
// or a page asks. Of the cookie file, the cookies that a browser would send to that
// origin go, by the file's domain, path, secure and expiry fields.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/site_access.h"
#include "credentials/site_origin.h"

namespace pelmox {

class SiteCredentials {
public:
    // The cookies of one path, for a Cookie header: "name=value; name=value".
    struct CookiePath {
        std::string path;
        std::string pairs;
    };

    // What `access` gives the site that `start_url` begins, with the cookies that reach
    // its origin at `now`. Throws CredentialsError when `start_url` is not http(s) or has
    // no host.
    SiteCredentials(SiteAccess access, std::string_view start_url, std::time_t now);

    [[nodiscard]] const Origin& origin() const { return origin_; }
    [[nodiscard]] const std::string& start_url() const { return start_url_; }
    // Whether a request to `url` goes to the site's origin.
    [[nodiscard]] bool on_site(std::string_view url) const noexcept;

    // The header lines ("Name: value") of a request to `url`: none off the site; on it
    // the headers given, and one Cookie header with the Cookie header given, if any, and
    // then the cookies whose path matches the URL's, longer paths first.
    [[nodiscard]] std::vector<std::string> header_lines_for(std::string_view url) const;

    // The headers given, but a Cookie header, which is cookie_header_given().
    [[nodiscard]] std::vector<HeaderField> plain_headers() const;
    [[nodiscard]] std::optional<std::string> cookie_header_given() const;
    // The cookies that go to the site, by path, each path once, longest first.
    [[nodiscard]] const std::vector<CookiePath>& cookie_paths() const { return cookie_paths_; }

    // For the log: "http://site.test gets the header Authorization and 2 of the 5 cookies
    // in cookies.txt (3 for other hosts) with each of its requests; ...". Holds no value.
    [[nodiscard]] std::string summary() const;

private:
    SiteAccess access_;
    std::string start_url_;
    Origin origin_;
    std::vector<CookiePath> cookie_paths_;
    std::size_t cookies_sent_ = 0;
    std::size_t other_hosts_ = 0;
    std::size_t expired_ = 0;
    std::size_t secure_only_ = 0;
};

// RFC 6265's path-match: `cookie_path` is `request_path`, or a prefix of it that ends
// in '/' or is followed by '/' there.
[[nodiscard]] bool cookie_path_matches(std::string_view cookie_path, std::string_view request_path) noexcept;

// RFC 6265's domain-match for a cookie of `domain`: the host itself, or with
// `include_subdomains` a host that ends in "." + domain and is no IP address.
[[nodiscard]] bool cookie_domain_matches(std::string_view domain, bool include_subdomains,
                                         std::string_view host) noexcept;

}  // namespace pelmox
