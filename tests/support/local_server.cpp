/*
 * Runs an httplib server on a background thread so that the test's own thread stays free to send
 * requests. LocalServer hands its server and thread to the free functions for starting and
 * stopping, and keeps the port that starting returns, so base_url() is useful only after start().
 */
#include "local_server.h"

#include <chrono>
#include <stdexcept>

namespace pelmox::test {

LocalServer::LocalServer(std::string host) : host_(std::move(host)) {}

LocalServer::LocalServer(std::string host, std::size_t threads) : host_(std::move(host))
{
    // The server owns the queue it is given.
    server_.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
}

LocalServer::~LocalServer() { stop(); }

int run_on_free_port(httplib::Server& server, const std::string& host, std::thread& thread)
{
    // Binding on the calling thread makes the port known before the thread starts and lets a
    // failed bind throw to the caller.
    const int port = server.bind_to_any_port(host);
    if (port <= 0) throw std::runtime_error("test server could not bind to " + host);
    thread = std::thread([&server] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
}

void stop_running(httplib::Server& server, std::thread& thread)
{
    // A server that never started or has already stopped has no joinable thread, so the destructor
    // may follow an explicit stop().
    if (!thread.joinable()) return;
    server.stop();
    thread.join();
}

void serve_page(httplib::Server& server, const std::string& path, const std::string& html, int status)
{
    server.Get(path, [html, status](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(html, "text/html; charset=utf-8");
    });
}

void LocalServer::start() { port_ = run_on_free_port(server_, host_, thread_); }

void LocalServer::stop() { stop_running(server_, thread_); }

std::string LocalServer::base_url() const
{
    // A colon marks an IPv6 host, which a URL needs in brackets: ::1 with port 8080 becomes
    // [::1]:8080.
    const bool ipv6 = host_.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

}  // namespace pelmox::test
