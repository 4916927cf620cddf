#pragma once
// A bare TCP listener on a loopback address and a free port, for tests that need a
// peer misbehaving below HTTP: one that never answers, closes without a word, resets
// the connection, trickles bytes or sends without end. Each accepted connection runs
// the handler on a thread of its own; the listener counts accepts and, when destroyed,
// wakes and joins every handler and closes every socket.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelmox::test {

class RawListener;

// One accepted connection, as a handler sees it. Every wait ends when the listener
// stops, so no handler outlives its listener.
class RawConnection {
public:
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // The request line and headers up to the blank line; empty when the peer closed
    // first or the listener stopped.
    [[nodiscard]] std::string read_request_head();
    // False once the peer is gone or the listener stopped.
    bool send(std::string_view bytes);
    // Stays connected and silent until the listener stops.
    void hold();
    // Waits up to the given time; false when the listener stopped meanwhile.
    bool pause(std::chrono::milliseconds time);
    // Makes the close at the end of the handler a reset (RST): the peer sees
    // "connection reset by peer", not an orderly close.
    void reset_on_close();

private:
    friend class RawListener;
    RawConnection(int fd, RawListener& owner) : fd_(fd), owner_(owner) {}

    int fd_;
    RawListener& owner_;
};

class RawListener {
public:
    using Handler = std::function<void(RawConnection&)>;

    explicit RawListener(Handler handler, std::string host = "127.0.0.1");
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;
    ~RawListener();

    [[nodiscard]] int port() const { return port_; }
    // "http://host:port", without a trailing slash.
    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] int accepts() const { return accepts_.load(); }

    // Handlers for the common cases.
    [[nodiscard]] static Handler silent();
    [[nodiscard]] static Handler close_at_once();

private:
    friend class RawConnection;
    void accept_loop();
    [[nodiscard]] bool stopping() const { return stopping_.load(); }

    Handler handler_;
    std::string host_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<int> accepts_{0};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

}  // namespace pelmox::test
