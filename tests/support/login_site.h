#pragma once
// A staging site behind a login, on loopback, with two neighbours: another host
// (127.0.0.2) and another port of the site's own host. Each logs what every request
// carried, so that a test sees that the site's headers and cookies reached the site,
// every request of it, and nothing of them reached a neighbour, whatever led there: a
// page's images and fetches, a link, a redirect.
//
// The site's pages: "/" (links to /admin/panel, /away and a page of each neighbour;
// images and fetches on the site and on both neighbours; it sets a cookie of its own),
// "/admin/panel", "/away" (302 to the other host's /landed), "/pic.png", "/api".

#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "gate.h"
#include "local_server.h"

namespace pelmox::test {

// The secrets, each a text that appears nowhere else, so that any output can be
// searched for them byte by byte.
inline constexpr const char* kLoginPassword = "Basic cGVsbW94OnMzY3IzdC1wYXNz";  // Authorization's value
inline constexpr const char* kLoginToken = "tok-5ecret-9f2e";                    // X-Login-Token's value
inline constexpr const char* kLoginCookie = "ck-5ecret-77aa";                    // the cookie sid's value
inline constexpr const char* kAdminCookie = "adm-5ecret-31bd";                   // the cookie admin's, for /admin
inline constexpr const char* kNeighbourCookie = "nb-5ecret-c0de";                // a cookie of the other host's

// Every secret above.
[[nodiscard]] std::vector<std::string> login_secrets();

struct CarriedRequest {
    std::string server;  // "site", "other host" or "other port"
    std::string method;
    std::string path;
    httplib::Headers headers;
};

class LoginSite {
public:
    // With `hold_admin`, the status probe's request for /admin/panel (not the
    // browser's) waits at that gate.
    explicit LoginSite(Gate* hold_admin = nullptr);
    LoginSite(const LoginSite&) = delete;
    LoginSite& operator=(const LoginSite&) = delete;

    [[nodiscard]] std::string site_url(const std::string& path = "/") const { return site_.base_url() + path; }
    [[nodiscard]] std::string other_host_url(const std::string& path) const { return host_.base_url() + path; }
    [[nodiscard]] std::string other_port_url(const std::string& path) const { return port_.base_url() + path; }

    // The header lines that a user gives (Authorization and X-Login-Token).
    [[nodiscard]] static std::vector<std::string> header_lines();
    // A Netscape cookie file: sid for the site's host, admin for its /admin path, one
    // for the other host, one secure (never sent over http) and a comment.
    [[nodiscard]] std::string cookie_file() const;

    [[nodiscard]] std::vector<CarriedRequest> requests() const;
    // Whether `server` got a request for `path` within `bound`.
    [[nodiscard]] bool wait_for(const std::string& server, const std::string& path,
                                std::chrono::milliseconds bound) const;
    // What went wrong, one line a request: a request of the site that lacked a header or
    // the cookie, or got the admin cookie outside /admin; a request of a neighbour that
    // carried any secret at all. Empty when nothing did.
    [[nodiscard]] std::vector<std::string> faults() const;

private:
    void log(const std::string& server, const httplib::Request& request);

    LocalServer site_{"127.0.0.1", 16};
    LocalServer host_{"127.0.0.2", 16};
    LocalServer port_{"127.0.0.1", 16};
    mutable std::mutex mutex_;
    std::vector<CarriedRequest> requests_;
};

}  // namespace pelmox::test
