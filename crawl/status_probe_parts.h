#pragma once
// The parts of the status probe: one request, and the limits the probe runs under.
// Internal to the crawl library; the limits are parameters so that tests can shorten them.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "scan_types.h"
#include "status_probe.h"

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


// The final status code of one HEAD or GET with its redirects, or nothing when no
// response was obtained. A GET stops at the first byte of the final body. Throws only
// when libcurl cannot set up a handle.
[[nodiscard]] std::optional<int> attempt_status(std::string_view url, ProbeMethod method,
                                                const ProbeLimits& limits);

// The final response of one attempt: its status code and its Retry-After header.
struct ProbeAnswer {
    int status = 0;
    std::optional<std::string> retry_after;
};

// attempt_status with the answer's Retry-After, sending `user_agent` as the User-Agent
// header unless it is empty (then libcurl sends none).
[[nodiscard]] std::optional<ProbeAnswer> attempt_answer(std::string_view url, ProbeMethod method,
                                                        const ProbeLimits& limits,
                                                        std::string_view user_agent);

// The probe itself, under the given limits: HEAD, then GET when the HEAD got no
// response, else "ERR". Never throws.
[[nodiscard]] StatusValue probe_status_within(std::string_view url,
                                              const ProbeLimits& limits) noexcept;
[[nodiscard]] ProbeReply probe_reply_within(std::string_view url, const ProbeLimits& limits,
                                            std::string_view user_agent) noexcept;

// A small text fetched whole: the final status, and the body up to the size asked for.
struct FetchedText {
    int status = 0;
    std::string body;
};

// One GET under the probe's limits, keeping at most `max_bytes` of the final body (the
// rest is not downloaded). After too many redirects, the last redirect's status with no
// body. Nothing when no response was obtained. Never throws.
[[nodiscard]] std::optional<FetchedText> fetch_text(std::string_view url, const ProbeLimits& limits,
                                                    std::string_view user_agent,
                                                    std::size_t max_bytes) noexcept;

}  // namespace pelmox
