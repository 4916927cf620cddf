#include "polite/interruptible_wait.h"

namespace pelmox {

bool InterruptibleWait::wait_for(std::chrono::duration<double> duration, const std::atomic<bool>& stop)
{
    // A deadline on the steady clock, so that no conversion of a long pause overflows and
    // a spurious wake-up does not restart it.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    std::unique_lock lock(mutex_);
    return !woken_.wait_until(lock, deadline, [&stop] { return stop.load(); });
}

void InterruptibleWait::wake()
{
    // Taken so that a waiter between its check of the flag and its sleep cannot miss it.
    { std::lock_guard lock(mutex_); }
    woken_.notify_all();
}

}  // namespace pelmox
