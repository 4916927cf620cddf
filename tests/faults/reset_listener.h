#pragma once
// A loopback TCP listener that reads each request and answers it with a reset (RST):
// the peer sees "connection reset by peer", not an orderly close.

#include <atomic>
#include <string>
#include <thread>

namespace pelmox::test {

class ResetListener {
public:
    ResetListener();
    ResetListener(const ResetListener&) = delete;
    ResetListener& operator=(const ResetListener&) = delete;
    ~ResetListener();

    // "http://127.0.0.1:port", without a trailing slash.
    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] int resets() const { return resets_.load(); }

private:
    void accept_loop();
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> resets_{0};
    std::thread acceptor_;
};

}  // namespace pelmox::test
