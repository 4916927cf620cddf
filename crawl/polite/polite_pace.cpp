/*
 * Spaces out the URLs of a scan and settles the status of each one. For a URL, before_url waits,
 * probe asks for the status and asks again after a 429 or 503, and after_url hands a status to the
 * brake, which can lengthen the wait before the next URL. take_crawl_delay raises the pause for
 * the calls that follow it. The pause, the first-URL flag and the brake change without a lock, so
 * calls on one object must not overlap.
 */
#include "polite/polite_pace.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "types/scan_types.h"

namespace pelmox {

std::string seconds_text(Seconds seconds)
{
    char text[48];
    std::snprintf(text, sizeof text, "%g s", seconds.count());
    return text;
}

// The limits are copied, but the wait and the stop flag are kept by reference, so both must
// outlive this object.
PolitePace::PolitePace(const ScanOptions& options, const PoliteLimits& limits, InterruptibleWait& wait,
                       const std::atomic<bool>& stop, Log log)
    : limits_(limits), wait_(wait), stop_(stop), log_(std::move(log)),
      user_agent_(options.user_agent.value_or("")), between_(chosen_pause(options)),
      honour_retry_after_(honours_retry_after(options))
{
    // Without a brake the optional stays empty, and before_url and after_url pass over it.
    if (uses_brake(options)) brake_.emplace(limits_);
}

void PolitePace::take_crawl_delay(std::optional<double> seconds)
{
    if (!seconds) return;
    Seconds delay(*seconds);
    // The cap limits only what the site asks for. With a cap of 30 s, a Crawl-delay of 60 and a
    // chosen pause of 40 s, the delay is cut to 30 s but the pause stays 40 s, which is also what
    // the log line reports.
    if (delay > limits_.crawl_delay_cap) {
        delay = limits_.crawl_delay_cap;
        const Seconds pause = std::max(delay, between_);
        log_("[ROBOTS] Crawl-delay " + seconds_text(Seconds(*seconds)) + " is over the cap of " +
             seconds_text(limits_.crawl_delay_cap) + ": " + seconds_text(pause) + " between URLs");
    }
    between_ = std::max(between_, delay);
}

bool PolitePace::before_url()
{
    if (first_) {
        first_ = false;
        return true;
    }
    Seconds pause = between_;
    if (brake_) {
        // Asking for the brake's pause also doubles the next one, so it is asked once per URL. The
        // longer pause wins: 5 s between URLs and 2 s from the brake give 5 s.
        if (const std::optional<Seconds> braking = brake_->next_pause()) {
            pause = std::max(pause, *braking);
            log_("[BRAKE] " + std::to_string(brake_->overloaded()) + " of the last " +
                 std::to_string(brake_->window()) + " URLs got 429, 503 or ERR: pausing " + seconds_text(pause));
        }
    }
    // No pause: the URL is visited as in a plain scan, whatever Stop did meanwhile.
    if (pause <= Seconds::zero()) return true;
    return this->pause(pause);
}

PacedProbe PolitePace::probe(const std::string& url)
{
    PacedProbe paced{probe_reply(url, user_agent_), false};
    if (!honour_retry_after_) return paced;
    int retries = 0;
    bool waited_without_header = false;
    for (;;) {
        const int* code = std::get_if<int>(&paced.reply.status);
        // A status that holds no number is returned at once. The first request is not a retry, so
        // a limit of 3 allows four requests in all.
        if (code == nullptr || (*code != 429 && *code != 503) || retries >= limits_.retries) return paced;

        const std::string head = "[RETRY] " + url + kLogArrow + std::to_string(*code);
        std::optional<Seconds> wait;
        if (paced.reply.retry_after) wait = retry_after_wait(*paced.reply.retry_after, std::time(nullptr));
        if (wait) {
            // A wait equal to the cap is still made; a longer one is not shortened, since that
            // would probe sooner than the site asked.
            if (*wait > limits_.retry_after_cap) {
                log_(head + ", Retry-After " + seconds_text(*wait) + " is over the cap of " +
                     seconds_text(limits_.retry_after_cap) + ": recorded as it is");
                return paced;
            }
            ++retries;
            log_(head + ", Retry-After " + seconds_text(*wait) + ": probing again after the wait (" +
                 std::to_string(retries) + " of " + std::to_string(limits_.retries) + ")");
        } else {
            // Only one wait per URL is made without a usable header, even if an answer with one
            // came in between.
            if (waited_without_header) return paced;
            waited_without_header = true;
            ++retries;
            wait = limits_.wait_without_retry_after;
            log_(head + " without a usable Retry-After: probing again in " + seconds_text(*wait));
        }
        if (!pause(*wait)) {
            // The reply kept here is still the 429 or 503 from before the wait.
            paced.interrupted = true;
            return paced;
        }
        paced.reply = probe_reply(url, user_agent_);
    }
}

void PolitePace::after_url(const StatusValue& status)
{
    if (brake_) brake_->record(status);
}

}  // namespace pelmox
