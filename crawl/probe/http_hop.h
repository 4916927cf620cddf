#pragma once
// One request of the probe with its redirect not followed: the probe follows redirects
// itself, hop by hop, so that each hop's origin decides what goes with it and each hop
// can wait for its host's turn. Internal to the probe: curl.h stays out of its other
// headers.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "probe/probe_attempt.h"
#include "probe/probe_limits.h"

namespace pelmox {

// The body of a final response, kept up to a limit.
struct KeptBody {
    std::string text;
    std::size_t limit = 0;
    bool full = false;  // the limit was reached and the rest not downloaded
};

struct HopRequest {
    std::string_view url;
    ProbeMethod method = ProbeMethod::head;
    std::chrono::milliseconds budget{0};  // what is left of the attempt's time limit
    curl_slist* headers = nullptr;        // the header lines of this hop, if any
    // Where the body of a final response goes; null: the transfer stops at its first
    // byte, since the status is known by then. A redirect's body is never read.
    KeptBody* keep = nullptr;
};

struct HopAnswer {
    int status = 0;
    // A 3xx with a Location that is not blank: a redirect, to be followed.
    bool redirect = false;
    // Its Location resolved against the request's URL, as a browser resolves it, without
    // a fragment; nothing when it does not resolve.
    std::optional<std::string> next_url;
    std::optional<std::string> retry_after;
};

// Sends one request on `handle` (set up with set_handle_options), which a next hop of
// the same attempt may use again. Nothing when no response was obtained.
[[nodiscard]] std::optional<HopAnswer> send_hop(CURL* handle, const HopRequest& request,
                                                const ProbeLimits& limits);

// Where a redirect leads: `location` resolved against `url`, the fragment cut. Nothing
// for a blank Location, which is no redirect, or one that does not resolve.
[[nodiscard]] std::optional<std::string> redirect_target(std::string_view url, std::string_view location);

}  // namespace pelmox
