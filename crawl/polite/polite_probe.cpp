/*
 * Gets the status of one URL, repeating the request after a 429 or 503 for as long as the limits
 * allow. Each repeat first logs its reason, then tells the caller through hold_site when the wait
 * ends, and only then sleeps. The retry counters are local to the call, so concurrent probes do
 * not use up each other's retries.
 */
#include "polite/polite_probe.h"

#include <ctime>

#include "polite/polite_rules.h"

namespace pelmox {

// Ownership of the site's credentials is shared, while the wait and the stop flag are references
// that must outlive the probe.
PoliteProbe::PoliteProbe(const ScanOptions& options, const PoliteLimits& limits, InterruptibleWait& wait,
                         const std::atomic<bool>& stop, std::shared_ptr<const SiteCredentials> site)
    : limits_(limits), wait_(wait), stop_(stop), settings_{options.user_agent.value_or(""), std::move(site)},
      honour_retry_after_(honours_retry_after(options))
{
}

PacedProbe PoliteProbe::probe(const std::string& url, const Log& log, const HoldSite& hold_site) const
{
    PacedProbe paced{probe_reply(url, settings_), false};
    if (!honour_retry_after_) return paced;
    int retries = 0;
    bool waited_without_header = false;
    for (;;) {
        const int* code = std::get_if<int>(&paced.reply.status);
        if (code == nullptr || (*code != 429 && *code != 503) || retries >= limits_.retries) return paced;

        const std::string head = "[RETRY] " + url + kLogArrow + std::to_string(*code);
        std::optional<Seconds> wait;
        // A Retry-After date is calendar time, so it is compared with the system clock rather than
        // the steady one used for the hold.
        if (paced.reply.retry_after) wait = retry_after_wait(*paced.reply.retry_after, std::time(nullptr));
        if (wait) {
            if (*wait > limits_.retry_after_cap) {
                log(head + ", Retry-After " + seconds_text(*wait) + " is over the cap of " +
                    seconds_text(limits_.retry_after_cap) + ": recorded as it is");
                // Returning here skips hold_site too, so a wait over the cap does not hold the
                // site.
                return paced;
            }
            ++retries;
            log(head + ", Retry-After " + seconds_text(*wait) + ": probing again after the wait (" +
                std::to_string(retries) + " of " + std::to_string(limits_.retries) + ")");
        } else {
            if (waited_without_header) return paced;
            waited_without_header = true;
            ++retries;
            wait = limits_.wait_without_retry_after;
            log(head + " without a usable Retry-After: probing again in " + seconds_text(*wait));
        }
        // The end is announced before sleeping, so the caller knows it while this thread waits.
        // Seconds can hold fractions, hence the cast to the clock's own ticks. The callback is
        // called unconditionally and must not be empty.
        hold_site(std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(*wait));
        if (!wait_.wait_for(*wait, stop_)) {
            paced.interrupted = true;
            return paced;
        }
        paced.reply = probe_reply(url, settings_);
    }
}

}  // namespace pelmox
