#pragma once
// The rules of a polite scan that need no network and no clock of their own: what the
// options add up to, what a Retry-After asks for, and when the brake pulls.

#include <chrono>
#include <cstddef>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "polite/polite_limits.h"
#include "types/scan_options.h"
#include "types/scan_types.h"

namespace pelmox {

// The pause between URLs that the options ask for, before any Crawl-delay: --delay, or
// 1 s with --polite and no --delay, else none.
[[nodiscard]] Seconds chosen_pause(const ScanOptions& options);
[[nodiscard]] bool reads_robots(const ScanOptions& options);
[[nodiscard]] bool honours_retry_after(const ScanOptions& options);
[[nodiscard]] bool uses_brake(const ScanOptions& options);
// Whether an option that can keep URLs from being visited was given; the report then
// has its "Skipped" sheet, even when nothing was skipped.
[[nodiscard]] bool can_skip(const ScanOptions& options);

// The wait a Retry-After value asks for at `now`: delta-seconds, or an HTTP date (one in
// the past asks for none). Nothing when the value is neither.
[[nodiscard]] std::optional<Seconds> retry_after_wait(std::string_view value, std::time_t now);

// "30 s", "0.5 s".
[[nodiscard]] std::string seconds_text(Seconds seconds);

// A 429 or 503, or no answer: a site that may be overloaded.
[[nodiscard]] bool signals_overload(const StatusValue& status);

// The brake: pulled when at least half of the latest URLs (a window of
// PoliteLimits::brake_window) signalled overload; while it is pulled, every URL is
// preceded by a pause twice as long as the one before, up to the longest; the first URL
// that does not signal overload releases it and starts the count afresh.
class OverloadBrake {
public:
    explicit OverloadBrake(const PoliteLimits& limits) : limits_(limits) {}

    // After each URL, with its status.
    void record(const StatusValue& status);
    // The pause before the next URL: nothing while the brake is released.
    [[nodiscard]] std::optional<Seconds> next_pause();
    // How many of the latest URLs signalled overload, and how many are looked at.
    [[nodiscard]] std::size_t overloaded() const { return overloaded_; }
    [[nodiscard]] std::size_t window() const { return limits_.brake_window; }

private:
    PoliteLimits limits_;
    std::deque<bool> latest_;
    std::size_t overloaded_ = 0;
    bool pulled_ = false;
    Seconds pause_{0};
};

}  // namespace pelmox
