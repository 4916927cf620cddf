#pragma once
// Holds a server's answer until the test opens it: a handler calls pass(), the test
// waits until one has arrived, does what it needs meanwhile, then opens the gate. Open
// it before the server stops, or the server waits for its handler for ever.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pelmox::test {

class Gate {
public:
    // Blocks until the gate is open.
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    // Whether a caller of pass() arrived within `bound`.
    [[nodiscard]] bool arrived_within(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [this] { return arrived_ > 0; });
    }
    void open()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

}  // namespace pelmox::test
