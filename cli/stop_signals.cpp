#include "cli/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <stdexcept>

#include "base/exit_cleanup.h"
#include "flags/exit_status.h"

namespace pelmox {
namespace {

// Sent by the destructor to end the waiting thread.
constexpr int kQuitSignal = SIGUSR2;

sigset_t handled_signals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, kQuitSignal}) sigaddset(&set, signal_number);
    return set;
}

}  // namespace

void block_stop_signals()
{
    const sigset_t set = handled_signals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::runtime_error("cannot block the termination signals");
}

StopSignals::StopSignals(std::function<void()> stop) : stop_(std::move(stop))
{
    // A signal not blocked here would reach some other thread's default action instead.
    sigset_t blocked;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) != 0)
        throw std::runtime_error("cannot read the blocked signals");
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, kQuitSignal})
        if (sigismember(&blocked, signal_number) != 1)
            throw std::logic_error("the stop signals must be blocked before they are waited for");
    waiter_ = std::thread([this] { wait(); });
}

StopSignals::~StopSignals()
{
    quitting_ = true;
    pthread_kill(waiter_.native_handle(), kQuitSignal);
    waiter_.join();
}

void StopSignals::wait()
{
    const sigset_t set = handled_signals();
    for (;;) {
        int signal_number = 0;
        if (sigwait(&set, &signal_number) != 0) continue;
        if (signal_number == kQuitSignal) {
            if (quitting_) return;
            continue;
        }
        if (!received_.exchange(true)) {
            stop_();
            continue;
        }
        // The second one: nothing is waited for any more (a remote session's keeper
        // frees its Grid slot once the process is gone).
        run_exit_cleanups();
        _exit(kExitInterrupted);
    }
}

}  // namespace pelmox
