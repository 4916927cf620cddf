/*
 * Passes a single turn between two scans: each caller of probe() closes its own page, hands over
 * the turn, then sleeps on the shared condition variable until it comes back.
 */
#include "page_turns.h"

#include <thread>

namespace pelmox::bench {

void PageTurns::probe(int who)
{
    const int other = 1 - who;
    std::unique_lock lock(mutex_);
    const Clock::time_point now = Clock::now();
    if (in_page_[who]) {
        page_ms_[who].push_back(std::chrono::duration<double, std::milli>(now - begun_[who]).count());
        in_page_[who] = false;
        turn_ = other;
    }
    arrived_[who] = true;
    changed_.notify_all();
    // A first probe leaves turn_ at its initial 0, so scan 0 begins; once the other has ended,
    // turn_ no longer matters.
    changed_.wait(lock, [&] { return ended_[other] || (arrived_[other] && turn_ == who); });
    lock.unlock();
    // Sleeping unlocked lets the other scan's calls proceed meanwhile.
    std::this_thread::sleep_for(settle_);
    lock.lock();
    begun_[who] = Clock::now();
    in_page_[who] = true;
}

void PageTurns::ended(int who)
{
    {
        std::lock_guard lock(mutex_);
        ended_[who] = true;
        in_page_[who] = false;
        turn_ = 1 - who;
    }
    changed_.notify_all();
}

std::vector<double> PageTurns::page_ms(int who) const
{
    std::lock_guard lock(mutex_);
    return page_ms_[who];
}

}  // namespace pelmox::bench
