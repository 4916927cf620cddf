#include "base/exit_cleanup.h"

#include <map>
#include <mutex>
#include <utility>

namespace pelmox {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::uint64_t, ExitCleanup::Undo> undos;  // by key, which grows: registration order
    std::uint64_t next_key = 1;
    bool leaving = false;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

}  // namespace

ExitCleanup::ExitCleanup(Undo undo) : ExitCleanup(made_under_lock([&undo] { return std::move(undo); })) {}

ExitCleanup ExitCleanup::made_under_lock(const std::function<Undo()>& make)
{
    Registry& list = registry();
    std::lock_guard lock(list.mutex);
    if (list.leaving) throw ExitInProgress("the program is exiting");
    Undo undo = make();
    ExitCleanup cleanup;
    cleanup.key_ = list.next_key++;
    list.undos.emplace(cleanup.key_, std::move(undo));
    return cleanup;
}

ExitCleanup::ExitCleanup(ExitCleanup&& other) noexcept : key_(std::exchange(other.key_, 0)) {}

ExitCleanup& ExitCleanup::operator=(ExitCleanup&& other) noexcept
{
    if (this != &other) {
        dismiss();
        key_ = std::exchange(other.key_, 0);
    }
    return *this;
}

void ExitCleanup::dismiss() noexcept
{
    if (key_ == 0) return;
    Registry& list = registry();
    try {
        std::lock_guard lock(list.mutex);
        list.undos.erase(key_);
    } catch (...) {
        // Only the lock can fail; the undoing then finds its thing gone already.
    }
    key_ = 0;
}

void run_exit_cleanups() noexcept
{
    Registry& list = registry();
    try {
        std::lock_guard lock(list.mutex);
        list.leaving = true;
        for (auto& [key, undo] : list.undos) {
            try {
                undo();
            } catch (...) {
                // The next one may still work, and the program is leaving anyway.
            }
        }
    } catch (...) {
        // Only the lock can fail.
    }
}

}  // namespace pelmox
