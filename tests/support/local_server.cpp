#include "local_server.h"

#include <chrono>
#include <stdexcept>

namespace pelmox::test {

LocalServer::LocalServer(std::string host) : host_(std::move(host)) {}

LocalServer::~LocalServer() { stop(); }

void LocalServer::start()
{
    port_ = server_.bind_to_any_port(host_);
    if (port_ <= 0) throw std::runtime_error("test server could not bind to " + host_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LocalServer::stop()
{
    if (!thread_.joinable()) return;
    server_.stop();
    thread_.join();
}

std::string LocalServer::base_url() const
{
    const bool ipv6 = host_.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

}  // namespace pelmox::test
