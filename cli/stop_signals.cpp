#include "stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "driver_process.h"
#include "journal_file.h"
#include "pending_file.h"
#include "remote_sessions.h"

namespace pelmox {
namespace {

// Sent by the destructor to end the waiting thread.
constexpr int kQuitSignal = SIGUSR2;
// What a second Ctrl+C still waits for the remote endpoint.
constexpr auto kRemoteDeleteBound = std::chrono::milliseconds(1500);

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
        end_all_drivers();
        discard_pending_reports();
        delete_listed_remote_sessions(kRemoteDeleteBound);
        discard_temporary_journals();
        _exit(kExitInterrupted);
    }
}

}  // namespace pelmox
