#pragma once
// When the site's next page may start. With one browser the options' pause (or the
// site's Crawl-delay) runs from the end of one page to the start of the next; with
// several browsers it is the least time between the starts of any two pages of the site,
// whichever browsers load them, so that more browsers never mean more pages a second
// than one browser is allowed. A Retry-After being waited for holds the next start too,
// and a pulled brake pauses every browser. Used on the walk's thread only.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "polite/polite_limits.h"
#include "polite/polite_rules.h"
#include "types/scan_options.h"

namespace pelmox {

class SitePace {
public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string&)>;

    // `overlapping`: pages may be in progress at once (several browsers).
    SitePace(const ScanOptions& options, const PoliteLimits& limits, bool overlapping);

    // The pause becomes the larger of the options' one and the site's Crawl-delay,
    // which is first cut to the cap (with a log line when it is).
    void take_crawl_delay(std::optional<double> seconds, const Log& log);
    // When the next page may start, asked once per page at `now`, just before it is to
    // start: the first page at once. A pulled brake adds its pause and gives its line.
    [[nodiscard]] Clock::time_point next_start(Clock::time_point now, std::optional<std::string>& brake_line);
    // A page started; with several browsers the pause runs from here.
    void page_started(Clock::time_point at);
    // A page's wait for the site (Retry-After) lasts until `until`.
    void hold_until(Clock::time_point until);
    // After a page has its status: the brake counts it.
    void record(const StatusValue& status);

private:
    PoliteLimits limits_;
    Seconds between_{0};
    bool overlapping_;
    std::optional<OverloadBrake> brake_;
    bool first_ = true;
    Clock::time_point last_start_{};
    Clock::time_point held_until_{};
};

}  // namespace pelmox
