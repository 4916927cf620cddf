#pragma once
// Holds a server's answer until the test opens it: a handler calls pass(), the test
// waits until one has arrived, does what it needs meanwhile, then opens the gate. Open
// it before the server stops, or the server waits for its handler for ever: in a
// fixture's TearDown, or through an OpenOnExit declared after the server.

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

// Opens a gate when it goes out of scope. Declared after the server (and so destroyed
// before it), it lets a held handler finish however the test ends.
class OpenOnExit {
public:
    explicit OpenOnExit(Gate& gate) : gate_(gate) {}
    OpenOnExit(const OpenOnExit&) = delete;
    OpenOnExit& operator=(const OpenOnExit&) = delete;
    ~OpenOnExit() { gate_.open(); }

private:
    Gate& gate_;
};

}  // namespace pelmox::test
