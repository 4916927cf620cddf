#pragma once
// An HTTP server on a loopback address and a free port, for tests: add routes through
// server(), then start(); it stops when destroyed.

#include <httplib.h>

#include <string>
#include <thread>

namespace pelmox::test {

// Runs `server` on `host` and a free port in a thread of its own, returning once it
// accepts connections; gives the port. Shared by the HTTP and HTTPS test servers.
[[nodiscard]] int run_on_free_port(httplib::Server& server, const std::string& host, std::thread& thread);
// Stops a server that run_on_free_port started, and joins its thread.
void stop_running(httplib::Server& server, std::thread& thread);

// Serves `html` as UTF-8 text/html at `path` with `status`.
void serve_page(httplib::Server& server, const std::string& path, const std::string& html, int status = 200);

class LocalServer {
public:
    explicit LocalServer(std::string host = "127.0.0.1");
    // With `threads` answering at once. Every browser keeps a few connections open
    // between requests, each holding a thread: a site that several browsers load at
    // once needs more than the library's 8.
    LocalServer(std::string host, std::size_t threads);
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;
    ~LocalServer();

    [[nodiscard]] httplib::Server& server() { return server_; }
    void start();
    void stop();

    [[nodiscard]] int port() const { return port_; }
    [[nodiscard]] const std::string& host() const { return host_; }
    // "http://host:port", without a trailing slash.
    [[nodiscard]] std::string base_url() const;

private:
    std::string host_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace pelmox::test
