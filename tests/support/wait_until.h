#pragma once
// Waiting for something another process or thread brings about, by looking again and
// again: for tests that cannot be told when it happens.

#include <chrono>
#include <thread>

namespace pelmox::test {

// Looks at `done` every `poll` until it holds or `bound` has passed; whether it held.
// It is looked at once more at the end, so a bound of zero looks once.
template <class Predicate>
[[nodiscard]] bool wait_until(Predicate done, std::chrono::milliseconds bound,
                              std::chrono::milliseconds poll = std::chrono::milliseconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace pelmox::test
