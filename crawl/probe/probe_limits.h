#pragma once
// The limits every request of the status probe runs under. Parameters, so that tests can
// shorten them.

#include <chrono>

namespace pelmox {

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

}  // namespace pelmox
