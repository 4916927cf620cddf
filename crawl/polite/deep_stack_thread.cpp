/*
 * Hands a caller's job to one pthread with a stack of the given size and blocks the caller until
 * the job has ended. One mutex guards the job pointer and the result fields, and one condition
 * variable signals both ways. There is a single job slot, so calls to run() must not overlap.
 */
#include "polite/deep_stack_thread.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace pelmox {

DeepStackThread::DeepStackThread(std::size_t stack_bytes)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) throw std::runtime_error("pthread_attr_init failed");
    // The stack is only reserved: its pages are taken as the recursion reaches them.
    int error = pthread_attr_setstacksize(&attributes, stack_bytes);
    if (error == 0) error = pthread_create(&thread_, &attributes, &DeepStackThread::main, this);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::runtime_error("cannot start a thread for pattern searches: " + std::string(std::strerror(error)));
}

DeepStackThread::~DeepStackThread()
{
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    pthread_join(thread_, nullptr);
}

void DeepStackThread::run(const std::function<void()>& job)
{
    std::unique_lock lock(mutex_);
    // Only the address is kept; the wait below holds the caller, and so the job, in place until
    // the thread has finished with it.
    job_ = &job;
    done_ = false;
    failure_ = nullptr;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
    if (failure_) std::rethrow_exception(failure_);
}

void* DeepStackThread::main(void* self)
{
    static_cast<DeepStackThread*>(self)->serve();
    return nullptr;
}

void DeepStackThread::serve()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quitting_ || job_ != nullptr; });
        if (quitting_) return;
        const std::function<void()>* job = job_;
        // Emptied before the job runs, so that the next wait sleeps instead of running the same
        // job again.
        job_ = nullptr;
        lock.unlock();
        std::exception_ptr failure;
        try {
            (*job)();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        done_ = true;
        changed_.notify_all();
    }
}

}  // namespace pelmox
