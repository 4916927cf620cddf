/*
 * Serves the pages from two loopback servers and uses gates to order the requests of "/". The
 * failed fetch makes the page's script ask for /added.png, that request opens added_, and only
 * then does /hold.png answer and let the load end. The handlers run on server threads and use this
 * object's gates, so the gates have to outlive both servers.
 */
#include "resource_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace pelmox::test {

// Binds to port 0, so that the kernel picks a free port, and reads the number back before closing.
// The socket never listens.
int closed_loopback_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Both results are taken before the close and judged after it, so the descriptor is closed on
    // the failing path too.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    if (!bound) throw std::runtime_error("bind failed");
    return ntohs(address.sin_port);
}

ResourceSite::ResourceSite(Gate* hold_b) : closed_port_(closed_loopback_port())
{
    other_.start();  // it answers 404 to everything
    const std::string other = other_.base_url();
    const std::string closed = closed_url();
    httplib::Server& server = site_.server();
    // The catch on the /slow fetch swallows the rejection that abort() causes, which would
    // otherwise be an unhandled rejection in the page.
    serve_page(server, "/",
               "<html><head><link rel=\"stylesheet\" href=\"" + other + "/missing.css\"></head><body>"
               "<img src=\"/missing.png\"><script src=\"/boom.js\"></script>"
               "<img src=\"/ok.png\"><script src=\"/ok.js\"></script><img src=\"/missing.png\">"
               "<img src=\"/hold.png\">"
               "<script>"
               "const stop = new AbortController(); fetch('/slow', {signal: stop.signal}).catch(() => 0); stop.abort();"
               "fetch('" + closed + "').catch(() => { const img = new Image(); img.src = '/added.png'; });"
               "</script>"
               "<a href=\"/b\">b</a></body></html>");
    // Captures the pointer, not the gate: the caller's gate must outlive the site. With null the
    // page is answered at once.
    server.Get("/b", [hold_b](const httplib::Request&, httplib::Response& res) {
        if (hold_b) hold_b->pass();
        res.set_content("<img src=\"/missing.png\"><img src=\"/b-gone.png\">", "text/html; charset=utf-8");
    });
    server.Get("/boom.js", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("broken", "text/javascript");
    });
    server.Get("/ok.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("window.fine = 1;", "text/javascript");
    });
    server.Get("/ok.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("not really a picture", "image/png");
    });
    server.Get("/added.png", [this](const httplib::Request&, httplib::Response& res) {
        added_.open();
        res.status = 404;
    });
    // Held until the site goes, so that the fetch the page aborts is pending when it is
    // aborted: were it answered first, its 404 would be the site's own.
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
        slow_.pass();
        res.status = 404;
    });
    // The page's load waits for this image, and so for the added one.
    server.Get("/hold.png", [this](const httplib::Request&, httplib::Response& res) {
        added_.pass();
        res.set_content("not really a picture", "image/png");
    });
    // Started after the last route is registered, so no request meets a half-filled route table.
    site_.start();
}

ResourceSite::~ResourceSite()
{
    // Opened before the members are destroyed, since a handler still waiting in pass() would keep
    // its server from finishing. This one matters when no page got as far as /added.png. The
    // servers are declared after the gates and so are destroyed before them. A gate passed as
    // hold_b is left to the caller to open.
    added_.open();
    slow_.open();
}

std::string ResourceSite::closed_url() const { return "http://127.0.0.1:" + std::to_string(closed_port_) + "/api"; }

}  // namespace pelmox::test
