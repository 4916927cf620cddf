#pragma once
// The pace of a scan: the pause between URLs, the waits a Retry-After asks for, and the
// brake on a site that keeps answering 429, 503 or nothing. Every wait ends at Stop.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "polite/interruptible_wait.h"
#include "polite/polite_limits.h"
#include "polite/polite_rules.h"
#include "probe/status_probe.h"
#include "types/scan_options.h"

namespace pelmox {

// The probe's reply, and whether Stop cut a wait before it was final.
struct PacedProbe {
    ProbeReply reply;
    bool interrupted = false;
};

class PolitePace {
public:
    using Log = std::function<void(const std::string&)>;

    PolitePace(const ScanOptions& options, const PoliteLimits& limits, InterruptibleWait& wait,
               const std::atomic<bool>& stop, Log log);

    // The pause becomes the larger of the options' one and the site's Crawl-delay,
    // which is first cut to the cap (with a log line when it is).
    void take_crawl_delay(std::optional<double> seconds);
    // Before a URL is visited: nothing before the first; then the pause, or the
    // brake's longer one (logged). False when Stop ended it.
    [[nodiscard]] bool before_url();
    // The status probe; with Retry-After honoured, a 429 or 503 is waited for and
    // probed again as the answer asks, within the limits, each wait logged.
    [[nodiscard]] PacedProbe probe(const std::string& url);
    // After a URL has its status: the brake counts it.
    void after_url(const StatusValue& status);

private:
    [[nodiscard]] bool pause(Seconds duration) { return wait_.wait_for(duration, stop_); }

    PoliteLimits limits_;
    InterruptibleWait& wait_;
    const std::atomic<bool>& stop_;
    Log log_;
    std::string user_agent_;
    Seconds between_{0};
    bool honour_retry_after_;
    std::optional<OverloadBrake> brake_;
    bool first_ = true;
};

// "30 s", "0.5 s".
[[nodiscard]] std::string seconds_text(Seconds seconds);

}  // namespace pelmox
