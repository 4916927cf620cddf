#pragma once
// ThreadSanitizer cannot see how Qt hands a blocking call to the UI thread and back: Qt
// is not instrumented and waits on futexes. Under it, that hand-over is declared here;
// in any other build everything below is empty.
//
// A ThreadHandover travels inside the queued call, as its last member: each copy that Qt
// makes releases once it is complete, and the copy's end (wherever Qt frees it) acquires.
// One token serves every hand-over, which can only hide races, never invent them.

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace pelmox {

class ThreadHandover {
public:
    ThreadHandover() noexcept { release(); }
    ThreadHandover(const ThreadHandover&) noexcept { release(); }
    ThreadHandover& operator=(const ThreadHandover&) noexcept
    {
        release();
        return *this;
    }
    ~ThreadHandover() { acquire(); }

    static void release() noexcept
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_release(&token_);
#endif
    }
    static void acquire() noexcept
    {
#if defined(__SANITIZE_THREAD__)
        __tsan_acquire(&token_);
#endif
    }

private:
    static inline char token_ = 0;
};

}  // namespace pelmox
