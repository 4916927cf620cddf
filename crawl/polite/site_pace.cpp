/*
 * Works out the earliest start of a site's next page as the latest of three times: the end of the
 * ordinary pause, of a brake's pause and of a hold. Crawl-delay can only lengthen the pause. When
 * pages overlap, a start not reported through page_started leaves the next pause running from an
 * older one.
 */
#include "polite/site_pace.h"

#include <algorithm>

namespace pelmox {
namespace {

SitePace::Clock::duration to_clock(Seconds seconds)
{
    return std::chrono::duration_cast<SitePace::Clock::duration>(seconds);
}

}  // namespace

SitePace::SitePace(const ScanOptions& options, const PoliteLimits& limits, bool overlapping)
    : limits_(limits), between_(chosen_pause(options)), overlapping_(overlapping)
{
    if (uses_brake(options)) brake_.emplace(limits_);
}

void SitePace::take_crawl_delay(std::optional<double> seconds, const Log& log)
{
    if (!seconds) return;
    Seconds delay(*seconds);
    if (delay > limits_.crawl_delay_cap) {
        delay = limits_.crawl_delay_cap;
        const Seconds pause = std::max(delay, between_);
        log("[ROBOTS] Crawl-delay " + seconds_text(Seconds(*seconds)) + " is over the cap of " +
            seconds_text(limits_.crawl_delay_cap) + ": " + seconds_text(pause) + " between URLs");
    }
    between_ = std::max(between_, delay);
}

SitePace::Clock::time_point SitePace::next_start(Clock::time_point now, std::optional<std::string>& brake_line)
{
    // Neither a hold nor the brake is consulted for the first page.
    if (first_) {
        first_ = false;
        return now;
    }
    Seconds pause = between_;
    // With a 2 s pause, a last start at 10 s and now at 11 s, overlapping pages give 12 s, others
    // 13 s.
    Clock::time_point start = overlapping_ ? std::max(now, last_start_ + to_clock(between_)) : now + to_clock(between_);
    if (brake_) {
        if (const std::optional<Seconds> braking = brake_->next_pause()) {
            pause = std::max(pause, *braking);
            start = std::max(start, now + to_clock(*braking));
            brake_line = "[BRAKE] " + std::to_string(brake_->overloaded()) + " of the last " +
                         std::to_string(brake_->window()) + " URLs got 429, 503 or ERR: pausing " + seconds_text(pause);
        }
    }
    return std::max(start, held_until_);
}

void SitePace::page_started(Clock::time_point at) { last_start_ = at; }

// A shorter wait reported later must not cut a longer one short.
void SitePace::hold_until(Clock::time_point until) { held_until_ = std::max(held_until_, until); }

void SitePace::record(const StatusValue& status)
{
    if (brake_) brake_->record(status);
}

}  // namespace pelmox
