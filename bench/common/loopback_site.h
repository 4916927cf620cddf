#pragma once
// The benchmarks' site: the tests' loopback server (tests/support/local_server.h) on
// 127.0.0.1 and a free port, with connections kept alive for as many requests as a
// benchmark makes, as a browser keeps them.

#include <limits>
#include <string>

#include "local_server.h"

namespace pelmox::bench {

class LoopbackSite {
public:
    LoopbackSite() { server_.server().set_keep_alive_max_count(std::numeric_limits<std::size_t>::max()); }

    // Add routes here, then start(); it stops when destroyed.
    [[nodiscard]] httplib::Server& server() { return server_.server(); }
    void start() { server_.start(); }
    // "http://127.0.0.1:port", without a trailing slash.
    [[nodiscard]] std::string base_url() const { return server_.base_url(); }

private:
    test::LocalServer server_;
};

}  // namespace pelmox::bench
