#pragma once
// A pause that Stop cuts short: the scan waits on a condition, not in a sleep.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pelmox {

class InterruptibleWait {
public:
    // Waits `duration`, or less when `stop` is or becomes set and wake() is called.
    // True when the whole pause passed.
    bool wait_for(std::chrono::duration<double> duration, const std::atomic<bool>& stop);
    // Ends a wait in progress; any thread, after setting the stop flag it watches.
    void wake();

private:
    std::mutex mutex_;
    std::condition_variable woken_;
};

}  // namespace pelmox
