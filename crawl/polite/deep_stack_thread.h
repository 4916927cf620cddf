#pragma once
// A thread with a large stack that runs one job at a time for its caller, who waits.
// For work whose recursion grows with its input, such as std::regex searches.

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace pelmox {

class DeepStackThread {
public:
    // Throws std::runtime_error when the thread cannot be made.
    explicit DeepStackThread(std::size_t stack_bytes);
    ~DeepStackThread();
    DeepStackThread(const DeepStackThread&) = delete;
    DeepStackThread& operator=(const DeepStackThread&) = delete;

    // Runs `job` on the thread and returns when it is done; what it throws is thrown here.
    void run(const std::function<void()>& job);

private:
    static void* main(void* self);
    void serve();

    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<void()>* job_ = nullptr;
    std::exception_ptr failure_;
    bool done_ = false;
    bool quitting_ = false;
    pthread_t thread_{};
};

}  // namespace pelmox
