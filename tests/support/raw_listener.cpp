/*
 * Accepts TCP connections on one thread and runs the handler for each on a thread of its own, all
 * sharing one stop flag. The constructor binds, reads back the port and starts the acceptor, which
 * passes each socket to a new thread that owns it through SocketCloser. Waits in RawConnection
 * notice the flag by short polls or by the condition variable. The destructor sets the flag, wakes
 * the waiters, then joins the acceptor and the handlers, so a handler must return once a call
 * reports the stop.
 */
#include "raw_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace pelmox::test {
namespace {

// Bounds one poll(), and so how late a loop notices stopping(): the condition variable cannot wake
// a thread that sits in poll().
constexpr int kPollMs = 20;

// The socket closes with its owner, on every path out of a handler.
class SocketCloser {
public:
    explicit SocketCloser(int fd) : fd_(fd) {}
    SocketCloser(const SocketCloser&) = delete;
    SocketCloser& operator=(const SocketCloser&) = delete;
    ~SocketCloser() { ::close(fd_); }

private:
    int fd_;
};

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

std::string RawConnection::read_request_head()
{
    std::string head;
    // Searches all that has arrived, so a blank line split over two recv() calls is still found.
    // Bytes that came after it in the same recv() stay in the result.
    while (head.find("\r\n\r\n") == std::string::npos) {
        pollfd ready{fd_, POLLIN, 0};
        const int n = ::poll(&ready, 1, kPollMs);
        // Tested before the timeout check: with a silent peer poll() returns 0 each time, and the
        // continue would skip the test for ever.
        if (owner_.stopping()) return {};
        if (n <= 0) continue;
        char buffer[1024];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got <= 0) return {};
        head.append(buffer, static_cast<std::size_t>(got));
    }
    return head;
}

bool RawConnection::send(std::string_view bytes)
{
    while (!bytes.empty()) {
        if (owner_.stopping()) return false;
        pollfd ready{fd_, POLLOUT, 0};
        if (::poll(&ready, 1, kPollMs) <= 0) continue;
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE; the default SIGPIPE would
        // end the test process. A short send is normal: if 600 of 1000 bytes are taken, the loop
        // goes on with the last 400.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawConnection::hold()
{
    std::unique_lock lock(owner_.mutex_);
    owner_.stopped_.wait(lock, [this] { return owner_.stopping(); });
}

bool RawConnection::pause(std::chrono::milliseconds time)
{
    std::unique_lock lock(owner_.mutex_);
    // wait_for returns the predicate, true when the listener stopped, hence the negation: the full
    // time passing gives true.
    return !owner_.stopped_.wait_for(lock, time, [this] { return owner_.stopping(); });
}

void RawConnection::reset_on_close()
{
    // Linger switched on with zero seconds makes close() drop unsent data and send RST.
    const linger abort_on_close{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

RawListener::RawListener(Handler handler, std::string host)
    : handler_(std::move(handler)), host_(std::move(host))
{
    const bool ipv6 = host_.find(':') != std::string::npos;
    listen_fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) fail("socket");
    // Zeroed, so the port stays 0 and bind() takes a free one from the kernel, which getsockname()
    // reads back below.
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, host_.c_str(), &in6.sin6_addr) != 1) fail("inet_pton " + host_);
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        if (::inet_pton(AF_INET, host_.c_str(), &in4.sin_addr) != 1) fail("inet_pton " + host_);
        length = sizeof in4;
    }
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listen_fd_, 16) != 0) {
        ::close(listen_fd_);
        fail("bind " + host_);
    }
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                       : reinterpret_cast<sockaddr_in&>(address).sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

RawListener::~RawListener()
{
    {
        // The flag is atomic, yet it is set under the mutex: otherwise it could change between a
        // waiter's test and its sleep, the notify would be missed and hold() would never return.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    ::close(listen_fd_);
}

std::string RawListener::base_url() const
{
    const bool ipv6 = host_.find(':') != std::string::npos;
    return "http://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void RawListener::accept_loop()
{
    while (!stopping()) {
        pollfd ready{listen_fd_, POLLIN, 0};
        if (::poll(&ready, 1, kPollMs) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++accepts_;
        // Only this thread adds to the list, and the destructor joins it first.
        connections_.emplace_back([this, fd] {
            SocketCloser closer(fd);
            RawConnection connection(fd, *this);
            handler_(connection);
        });
    }
}

RawListener::Handler RawListener::silent()
{
    return [](RawConnection& connection) { connection.hold(); };
}

RawListener::Handler RawListener::close_at_once()
{
    // Returning is enough: SocketCloser then closes the socket.
    return [](RawConnection&) {};
}

}  // namespace pelmox::test
