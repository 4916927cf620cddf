#include "app/termination_signals.h"

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace pelmox {
namespace {

// The handler may only do async-signal-safe work: it writes the signal's number into a
// pipe, and the event loop reads it from there.
int signal_pipe_write_end = -1;

void forward_signal(int signal_number)
{
    const int saved_errno = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe_write_end, &byte, 1);
    errno = saved_errno;
}

}  // namespace

void quit_event_loop_on_termination_signals(QObject& context)
{
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot make the pipe for termination signals");
    signal_pipe_write_end = ends[1];

    // Owned by `context`, as Qt intends; it lives as long as the program.
    auto* notifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, &context);
    QObject::connect(notifier, &QSocketNotifier::activated, &context, [read_end = ends[0]] {
        unsigned char signal_number = 0;
        if (::read(read_end, &signal_number, 1) == 1) QApplication::exit(128 + signal_number);
    });

    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace pelmox
