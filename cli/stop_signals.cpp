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

StopSignals::StopSignals(std::function<void()> stop) : stop_(std::move(stop))
{
    const sigset_t set = handled_signals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
        throw std::runtime_error("cannot block the termination signals");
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
