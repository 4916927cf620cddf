#pragma once
// The HTTP status of one address: HEAD, then GET when the HEAD got no response, each
// with its redirects, which the probe follows itself, hop by hop (probe_steps.h).

#include <optional>
#include <string>
#include <string_view>

#include "probe/probe_limits.h"
#include "probe/request_settings.h"
#include "types/scan_types.h"

namespace pelmox {

// The final status code of a HEAD (redirects followed, 5 s per wait), or of a GET
// when the HEAD obtained no response, or "ERR". Never throws.
[[nodiscard]] StatusValue probe_status(std::string_view url) noexcept;

// The probe's status, and the Retry-After header of the response that gave it.
struct ProbeReply {
    StatusValue status;
    std::optional<std::string> retry_after;
};

// probe_status sending `user_agent` as the User-Agent header; none when it is empty, as
// probe_status sends none.
[[nodiscard]] ProbeReply probe_reply(std::string_view url, std::string_view user_agent) noexcept;
// probe_status with the settings' user agent, and the site's headers and cookies on the
// requests to its origin.
[[nodiscard]] ProbeReply probe_reply(std::string_view url, const RequestSettings& settings) noexcept;

// The probe itself, under the given limits: HEAD, then GET when the HEAD got no
// response, else "ERR". Never throws.
[[nodiscard]] StatusValue probe_status_within(std::string_view url, const ProbeLimits& limits) noexcept;
[[nodiscard]] ProbeReply probe_reply_within(std::string_view url, const ProbeLimits& limits,
                                            std::string_view user_agent) noexcept;
[[nodiscard]] ProbeReply probe_reply_within(std::string_view url, const ProbeLimits& limits,
                                            const RequestSettings& settings) noexcept;

}  // namespace pelmox
