#pragma once
// Ctrl+C, TERM and HUP for a scan on the command line: the first asks the scan to stop
// (it finishes its page, closes the browser and writes its report); the second ends
// the program at once, with the browser's processes and no half-written report left,
// after a try of at most a second or two at deleting a session on a remote endpoint.

#include <atomic>
#include <functional>
#include <thread>

namespace pelmox {

class StopSignals {
public:
    // Blocks the signals in the calling thread, and so in every thread started from it
    // afterwards, and waits for them on a thread of its own. Construct it before any
    // other thread starts. `stop` runs on that thread.
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a stop was asked for.
    [[nodiscard]] bool received() const { return received_; }

private:
    void wait();

    std::function<void()> stop_;
    std::atomic<bool> received_{false};
    std::atomic<bool> quitting_{false};
    std::thread waiter_;
};

}  // namespace pelmox
