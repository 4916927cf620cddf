#pragma once
// What the program must undo when it leaves in the middle of a scan: a browser's process
// group, a report being written, a temporary journal, a session on a Grid. Whoever makes
// such a thing registers its undoing here for as long as the thing lives; a front end
// that leaves at once (a second Ctrl+C, its window closed mid-scan) runs every undoing in
// one call, after which nothing that needs undoing may begin.

#include <cstdint>
#include <functional>
#include <stdexcept>

namespace pelmox {

// The program is leaving: nothing that would need undoing may begin.
class ExitInProgress : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One registered undoing, unregistered (without running) when this object goes.
class ExitCleanup {
public:
    // Must not throw; runs on whichever thread leaves, while every other registration waits.
    using Undo = std::function<void()>;

    ExitCleanup() = default;
    // Registers `undo`. Throws ExitInProgress once run_exit_cleanups() has begun.
    explicit ExitCleanup(Undo undo);
    // Runs `make` and registers the Undo it returns, both under the registry's lock, so
    // that run_exit_cleanups() either undoes what `make` made or refused to let it begin
    // (ExitInProgress, before `make` runs). What `make` throws is thrown here.
    template <class Make>
    [[nodiscard]] static ExitCleanup after(Make&& make);

    ExitCleanup(ExitCleanup&& other) noexcept;
    ExitCleanup& operator=(ExitCleanup&& other) noexcept;
    ExitCleanup(const ExitCleanup&) = delete;
    ExitCleanup& operator=(const ExitCleanup&) = delete;
    ~ExitCleanup() { dismiss(); }

    // The thing is gone by other means: the undoing will not run.
    void dismiss() noexcept;

private:
    static ExitCleanup made_under_lock(const std::function<Undo()>& make);
    std::uint64_t key_ = 0;  // 0: nothing registered
};

template <class Make>
ExitCleanup ExitCleanup::after(Make&& make)
{
    return made_under_lock(std::function<Undo()>(std::forward<Make>(make)));
}

// Runs every registered undoing, in the order registered, and lets nothing new register.
// For a program leaving mid-scan; never throws.
void run_exit_cleanups() noexcept;

}  // namespace pelmox
