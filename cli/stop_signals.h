#pragma once
// Ctrl+C, TERM and HUP for a scan on the command line: the first asks the scan to stop
// (it finishes its page, closes the browser and writes its report); the second ends
// the program at once, with the browser's processes and no half-written report left,
// after a try of at most a second or two at deleting a session on a remote endpoint.
//
// Two steps, so that nothing the signals reach can be gone before them: the signals are
// blocked first, before any thread starts; the thread that waits for them is made last,
// after everything its `stop` calls, and so is stopped and joined before those go.

#include <atomic>
#include <functional>
#include <thread>

namespace pelmox {

// Blocks the stop signals in the calling thread, and so in every thread started from it
// afterwards. Call before any other thread starts. Throws std::runtime_error.
void block_stop_signals();

class StopSignals {
public:
    // Waits for the signals, which block_stop_signals() must have blocked in the calling
    // thread, on a thread of its own; `stop` runs there at the first. Make it after
    // everything `stop` uses: it is then destroyed, its thread joined, before they are.
    // Throws std::logic_error when the signals are not blocked.
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    void wait();

    std::function<void()> stop_;
    std::atomic<bool> received_{false};
    std::atomic<bool> quitting_{false};
    std::thread waiter_;
};

}  // namespace pelmox
