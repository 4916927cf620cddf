#include "probe/status_probe.h"

#include <utility>

#include "probe/probe_attempt.h"

namespace pelmox {

ProbeReply probe_reply_within(std::string_view url, const ProbeLimits& limits,
                              std::string_view user_agent) noexcept
{
    // Either attempt's failure, thrown or returned, only means "no response".
    const auto attempt = [&](ProbeMethod method) noexcept -> std::optional<ProbeAnswer> {
        try {
            return attempt_answer(url, method, limits, user_agent);
        } catch (...) {
            return std::nullopt;
        }
    };
    std::optional<ProbeAnswer> answer = attempt(ProbeMethod::head);
    if (!answer) answer = attempt(ProbeMethod::get);
    if (!answer) return {kStatusError, std::nullopt};
    return {answer->status, std::move(answer->retry_after)};
}

StatusValue probe_status_within(std::string_view url, const ProbeLimits& limits) noexcept
{
    return probe_reply_within(url, limits, {}).status;
}

StatusValue probe_status(std::string_view url) noexcept
{
    return probe_status_within(url, ProbeLimits{});
}

ProbeReply probe_reply(std::string_view url, std::string_view user_agent) noexcept
{
    return probe_reply_within(url, ProbeLimits{}, user_agent);
}

}  // namespace pelmox
