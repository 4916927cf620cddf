/*
 * Listens on a loopback port that the kernel picks and runs one thread that takes connections one
 * at a time, reads once from each and resets it. The constructor starts the thread only after the
 * port is known; the destructor sets a flag, joins the thread and only then closes the socket it
 * polls.
 */
#include "reset_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace pelmox::test {

ResetListener::ResetListener()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

ResetListener::~ResetListener()
{
    stopping_ = true;
    acceptor_.join();
    ::close(listen_fd_);
}

std::string ResetListener::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ResetListener::accept_loop()
{
    while (!stopping_) {
        pollfd waiting{listen_fd_, POLLIN, 0};
        // The 50 ms time-out lets the loop notice stopping_ even when nobody connects.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Take the request first, so that the reset answers it rather than racing it.
        pollfd request{fd, POLLIN, 0};
        char buffer[4096];
        if (::poll(&request, 1, 2000) > 0) (void)::read(fd, buffer, sizeof buffer);
        // Linger switched on with zero seconds makes close drop the connection with an RST instead
        // of the usual FIN.
        const linger abort_on_close{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        ::close(fd);
        ++resets_;
    }
}

}  // namespace pelmox::test
