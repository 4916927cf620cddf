#pragma once
// A small text fetched whole (robots.txt), under the status probe's limits.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "probe/probe_limits.h"
#include "probe/request_settings.h"

namespace pelmox {

// The final status, and the body up to the size asked for.
struct FetchedText {
    int status = 0;
    std::string body;
};

// One GET under the probe's limits, its redirects followed hop by hop, keeping at most
// `max_bytes` of the final body (the rest is not downloaded). The site's headers and
// cookies go with each hop on its origin. After too many redirects, the last redirect's
// status with no body. Nothing when no response was obtained. Never throws.
[[nodiscard]] std::optional<FetchedText> fetch_text(std::string_view url, const ProbeLimits& limits,
                                                    const RequestSettings& settings,
                                                    std::size_t max_bytes) noexcept;
// The same with a user agent only.
[[nodiscard]] std::optional<FetchedText> fetch_text(std::string_view url, const ProbeLimits& limits,
                                                    std::string_view user_agent,
                                                    std::size_t max_bytes) noexcept;

}  // namespace pelmox
