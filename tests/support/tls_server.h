#pragma once
// An HTTPS server on a loopback address and a free port, for tests, whose certificate
// is self-signed and made afresh in memory: no client that verifies certificates
// against the system's authorities accepts it. Add routes through server(), then
// start(); it stops when destroyed.

#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "test_certificate.h"

namespace pelmox::test {

class LocalTlsServer {
public:
    explicit LocalTlsServer(std::string host = "127.0.0.1");
    LocalTlsServer(const LocalTlsServer&) = delete;
    LocalTlsServer& operator=(const LocalTlsServer&) = delete;
    ~LocalTlsServer();

    [[nodiscard]] httplib::SSLServer& server() { return server_; }
    void start();
    void stop();

    [[nodiscard]] int port() const { return port_; }
    // "https://host:port", without a trailing slash.
    [[nodiscard]] std::string base_url() const;

private:
    std::string host_;
    TestCertificate cert_;
    httplib::SSLServer server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace pelmox::test
