#pragma once
// One request of the status probe: a HEAD or a GET with its redirects.

#include <optional>
#include <string>
#include <string_view>

#include "probe/probe_limits.h"

namespace pelmox {

enum class ProbeMethod { head, get };

// The final response of one attempt: its status code and its Retry-After header.
struct ProbeAnswer {
    int status = 0;
    std::optional<std::string> retry_after;
};

// The final response of one HEAD or GET with its redirects, or nothing when no response
// was obtained, sending `user_agent` as the User-Agent header unless it is empty (then
// libcurl sends none). A GET stops at the first byte of the final body. Throws only when
// libcurl cannot set up a handle.
[[nodiscard]] std::optional<ProbeAnswer> attempt_answer(std::string_view url, ProbeMethod method,
                                                        const ProbeLimits& limits,
                                                        std::string_view user_agent);

// attempt_answer's status, with no user agent.
[[nodiscard]] std::optional<int> attempt_status(std::string_view url, ProbeMethod method,
                                                const ProbeLimits& limits);

}  // namespace pelmox
