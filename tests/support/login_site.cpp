/*
 * Sets up three loopback servers whose requests all land in one log, then judges that log for
 * credentials that are missing or have strayed. Each server records a request under its own label
 * before any route answers it. The tests wait on the log with wait_for() and read the verdict from
 * faults(), both of which work on copies taken under the mutex that the server threads also take.
 */
#include "login_site.h"

#include <thread>

namespace pelmox::test {
namespace {

void ok(httplib::Server& server, const std::string& path, const std::string& text = "ok")
{
    server.Get(path, [text](const httplib::Request&, httplib::Response& response) {
        response.set_content(text, "text/plain");
    });
}

// Headers are a multimap, so a name may occur several times; one exact match of the whole value is
// enough.
bool has_value(const httplib::Headers& headers, const std::string& name, const std::string& value)
{
    const auto [begin, end] = headers.equal_range(name);
    for (auto it = begin; it != end; ++it)
        if (it->second == value) return true;
    return false;
}

bool cookie_holds(const httplib::Headers& headers, const std::string& pair)
{
    // Wrapping both sides in separators makes the pair match only as a whole cookie: sid=a is
    // found in "x=1; sid=a" but not in "xsid=a" or "sid=ab".
    const auto [begin, end] = headers.equal_range("Cookie");
    for (auto it = begin; it != end; ++it)
        if (("; " + it->second + ";").find("; " + pair + ";") != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<std::string> login_secrets()
{
    // The password is searched for as the part after "Basic ", which is the secret.
    return {std::string(kLoginPassword).substr(6), kLoginToken, kLoginCookie, kAdminCookie, kNeighbourCookie};
}

LoginSite::LoginSite(Gate* hold_admin)
{
    const std::pair<LocalServer*, const char*> servers[] = {{&site_, "site"}, {&host_, "other host"},
                                                            {&port_, "other port"}};
    for (const auto& [server, name] : servers) {
        // Running before routing, this also logs requests for paths that have no route, such as an
        // icon the browser asks for by itself. Unhandled then lets the normal routes answer.
        server->server().set_pre_routing_handler(
            [this, name = std::string(name)](const httplib::Request& request, httplib::Response&) {
                log(name, request);
                return httplib::Server::HandlerResponse::Unhandled;
            });
    }
    // The neighbours start before the site because its page and its redirect contain their ports,
    // which are 0 until start() has returned.
    host_.start();
    port_.start();
    httplib::Server& site = site_.server();
    site.Get("/", [this](const httplib::Request&, httplib::Response& response) {
        // Built anew for each request, by which time the neighbours' ports are known. The
        // neighbours send no CORS headers, hence the no-cors mode of the fetches to them.
        const std::string html =
            "<!doctype html><html><body>"
            "<a href='/admin/panel'>admin</a> <a href='/away'>away</a>"
            "<a href='" + other_host_url("/page") + "'>there</a> <a href='" + other_port_url("/page") + "'>next door</a>"
            "<img src='/pic.png'><img src='" + other_host_url("/img.png") + "'><img src='" +
            other_port_url("/img.png") + "'>"
            "<script>fetch('/api'); fetch('" + other_host_url("/api") + "', {mode: 'no-cors'});"
            "fetch('" + other_port_url("/api") + "', {mode: 'no-cors'});</script>"
            "</body></html>";
        response.set_header("Set-Cookie", "own=from-the-site; Path=/");
        response.set_content(html, "text/html; charset=utf-8");
    });
    site.Get("/admin/panel", [hold_admin](const httplib::Request& request, httplib::Response& response) {
        // A User-Agent without "Chrome" is taken for the probe and held. The request was logged
        // before this point, so wait_for() can see it while it still waits.
        if (hold_admin != nullptr && request.get_header_value("User-Agent").find("Chrome") == std::string::npos)
            hold_admin->pass();
        response.set_content("<!doctype html><p>admin</p>", "text/html; charset=utf-8");
    });
    site.Get("/away", [this](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(other_host_url("/landed"), 302);
    });
    ok(site, "/pic.png");
    ok(site, "/api");
    for (LocalServer* neighbour : {&host_, &port_})
        for (const char* path : {"/page", "/img.png", "/api", "/landed"}) ok(neighbour->server(), path);
    site_.start();
}

std::vector<std::string> LoginSite::header_lines()
{
    return {std::string("Authorization: ") + kLoginPassword, std::string("X-Login-Token: ") + kLoginToken};
}

std::string LoginSite::cookie_file() const
{
    // The tab-separated fields are host, subdomain flag, path, secure flag, expiry (0 for a
    // session cookie), name and value. The #HttpOnly_ prefix marks a cookie line, not a comment.
    // The secure cookie shares the neighbour cookie's value, so login_secrets() covers it too.
    return std::string("# Netscape HTTP Cookie File\n") + "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsid\t" +
           kLoginCookie + "\n" + "127.0.0.1\tFALSE\t/admin\tFALSE\t0\tadmin\t" + kAdminCookie + "\n" +
           "127.0.0.2\tFALSE\t/\tFALSE\t0\tneighbour\t" + kNeighbourCookie + "\n" +
           "127.0.0.1\tFALSE\t/\tTRUE\t0\tsecure\t" + kNeighbourCookie + "\n";
}

void LoginSite::log(const std::string& server, const httplib::Request& request)
{
    // Handlers of three servers, each with several threads, append here at once.
    std::lock_guard lock(mutex_);
    requests_.push_back({server, request.method, request.path, request.headers});
}

std::vector<CarriedRequest> LoginSite::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LoginSite::wait_for(const std::string& server, const std::string& path, std::chrono::milliseconds bound) const
{
    // The log is searched before the deadline is checked, so even a bound of zero gets one look.
    // The mutex is not held during the sleep, so requests can still be logged.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        for (const CarriedRequest& request : requests())
            if (request.server == server && request.path == path) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> LoginSite::faults() const
{
    std::vector<std::string> faults;
    for (const CarriedRequest& request : requests()) {
        const std::string what = request.server + ": " + request.method + " " + request.path + ": ";
        if (request.server == "site") {
            if (!has_value(request.headers, "Authorization", kLoginPassword)) faults.push_back(what + "no Authorization");
            if (!has_value(request.headers, "X-Login-Token", kLoginToken)) faults.push_back(what + "no X-Login-Token");
            if (!cookie_holds(request.headers, std::string("sid=") + kLoginCookie)) faults.push_back(what + "no sid");
            // Follows cookie path matching: /admin and /admin/panel must carry the admin cookie,
            // while /administrator must not. A mismatch in either direction is a fault, and one
            // request can add several lines.
            const bool admin = request.path == "/admin" || request.path.starts_with("/admin/");
            if (admin != cookie_holds(request.headers, std::string("admin=") + kAdminCookie))
                faults.push_back(what + (admin ? "no admin cookie" : "the admin cookie"));
            if (cookie_holds(request.headers, std::string("secure=") + kNeighbourCookie))
                faults.push_back(what + "the secure cookie over http");
            continue;
        }
        // Searches inside every header value, not just the login headers, so a secret copied into
        // an unexpected header is caught as well.
        for (const auto& [name, value] : request.headers)
            for (const std::string& secret : login_secrets())
                if (value.find(secret) != std::string::npos) faults.push_back(what + name + " holds a secret");
    }
    return faults;
}

}  // namespace pelmox::test
