#pragma once
// The status probe of a site's page, as the options want it: with Retry-After honoured,
// a 429 or 503 is waited for and probed again as the answer asks, within the limits,
// each wait logged. Every wait ends at Stop. Safe to use from several threads at once.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "polite/interruptible_wait.h"
#include "polite/polite_limits.h"
#include "probe/status_probe.h"
#include "types/scan_options.h"

namespace pelmox {

// The probe's reply, and whether Stop cut a wait before it was final.
struct PacedProbe {
    ProbeReply reply;
    bool interrupted = false;
};

class PoliteProbe {
public:
    using Log = std::function<void(const std::string&)>;
    // Told, before a wait the site asked for, when that wait ends: the site's next page
    // does not start before.
    using HoldSite = std::function<void(std::chrono::steady_clock::time_point until)>;

    // `site`: the site's headers and cookies, for the requests to its origin; null: none.
    PoliteProbe(const ScanOptions& options, const PoliteLimits& limits, InterruptibleWait& wait,
                const std::atomic<bool>& stop, std::shared_ptr<const SiteCredentials> site = nullptr);

    [[nodiscard]] PacedProbe probe(const std::string& url, const Log& log, const HoldSite& hold_site) const;

private:
    PoliteLimits limits_;
    InterruptibleWait& wait_;
    const std::atomic<bool>& stop_;
    RequestSettings settings_;
    bool honour_retry_after_;
};

}  // namespace pelmox
