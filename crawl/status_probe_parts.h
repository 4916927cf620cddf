#pragma once
// The parts of the status probe: one request, and the limits the probe runs under.
// Internal to the crawl library; the limits are parameters so that tests can shorten them.

#include <chrono>
#include <optional>
#include <string_view>

#include "scan_types.h"

namespace pelmox {

enum class ProbeMethod { head, get };

struct ProbeLimits {
    // Bounds connecting: name resolution (libcurl resolves on a thread of its own),
    // the TCP connection and the TLS handshake.
    std::chrono::milliseconds connect{5000};
    // A wait for data: an attempt that neither sends nor receives a byte for this long,
    // the status line and headers included, is dropped.
    std::chrono::milliseconds stall{5000};
    // Bounds one attempt as a whole, its redirects included, so that a server that
    // trickles bytes cannot hold the scan for ever. Generous next to the per-wait
    // limit: a slow but live site with a few redirects still gets its answer.
    std::chrono::milliseconds attempt{30000};
    // The same ceiling browsers use; a loop runs into it long before the time limit.
    long max_redirects = 20;
};

// True when the URL starts with "http://" or "https://" (scheme in any case); no
// other URL is sent anywhere.
[[nodiscard]] bool has_web_scheme(std::string_view url) noexcept;

// The final status code of one HEAD or GET with its redirects, or nothing when no
// response was obtained. A GET stops at the first byte of the final body. Throws only
// when libcurl cannot set up a handle.
[[nodiscard]] std::optional<int> attempt_status(std::string_view url, ProbeMethod method,
                                                const ProbeLimits& limits);

// The probe itself, under the given limits: HEAD, then GET when the HEAD got no
// response, else "ERR". Never throws.
[[nodiscard]] StatusValue probe_status_within(std::string_view url,
                                              const ProbeLimits& limits) noexcept;

}  // namespace pelmox
