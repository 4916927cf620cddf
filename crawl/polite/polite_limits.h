#pragma once
// The bounds of a polite scan's waits. The defaults are the product's behaviour; tests
// shorten them, as they do the probe's limits.

#include <chrono>
#include <cstddef>

namespace pelmox {

using Seconds = std::chrono::duration<double>;

struct PoliteLimits {
    // A site's Crawl-delay above this is cut to it.
    Seconds crawl_delay_cap{60};
    // A Retry-After above this is not waited for: the answer is recorded as it came.
    Seconds retry_after_cap{120};
    // Probes again after a Retry-After, at most this many times per URL.
    int retries = 3;
    // The wait after a 429 or 503 without Retry-After (once per URL).
    Seconds wait_without_retry_after{30};
    // The brake looks at this many of the latest URLs and pulls when half of them or
    // more were answered 429 or 503 or not at all.
    std::size_t brake_window = 20;
    // Its first pause; each pause after it is twice as long, up to the longest.
    Seconds brake_first_pause{30};
    Seconds brake_longest_pause{600};
    // Between the end of one request to an external link's host and the next to it.
    Seconds external_host_gap{1};
};

}  // namespace pelmox
