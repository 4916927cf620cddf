#pragma once
// What the probe's requests share: their options, and running a transfer to its end or
// until its sockets go quiet. Internal to the probe: curl.h stays out of its other headers.

#include <curl/curl.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "probe/probe_limits.h"

namespace pelmox {

// Sets a libcurl option; throws std::runtime_error with libcurl's text.
template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value)
{
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
}

// The options every request of a handle shares: the schemes, the connect limit, the
// user agent and the authorities the environment names (trust_anchors.h). libcurl
// follows no redirect: the probe follows them itself, hop by hop.
void set_handle_options(CURL* handle, const ProbeLimits& limits, std::string_view user_agent);

// Runs the transfer to its end, or ends it once its sockets have been quiet for `stall`:
// no byte received (nor sent) in that time.
[[nodiscard]] CURLcode perform_within_stall(CURL* easy, std::chrono::milliseconds stall);

// Whether the probe may send `url` at all: http(s), and no NUL, up to which libcurl
// would read it.
[[nodiscard]] bool can_send(std::string_view url);

// The final response's status code, or nothing when none came.
[[nodiscard]] std::optional<int> response_code(CURL* handle);

}  // namespace pelmox
