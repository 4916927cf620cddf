/*
 * Runs a status probe to its end in one blocking call. The overloads fill in default limits or
 * wrap a user agent in settings, and all end in the one that drives ProbeSteps.
 */
#include "probe/status_probe.h"

#include <utility>

#include "probe/probe_steps.h"

namespace pelmox {

ProbeReply probe_reply_within(std::string_view url, const ProbeLimits& limits, const RequestSettings& settings) noexcept
{
    try {
        // An unsendable URL is done before the loop. Otherwise the redirect limit ends it: with
        // 20, at most 21 HEADs and 21 GETs.
        ProbeSteps steps(std::string(url), limits, settings);
        while (!steps.done()) steps.send_next();
        return steps.reply();
    } catch (...) {
        // Only a copy of the URL could fail: no request was sent.
        return {kStatusError, std::nullopt};
    }
}

ProbeReply probe_reply_within(std::string_view url, const ProbeLimits& limits, std::string_view user_agent) noexcept
{
    try {
        return probe_reply_within(url, limits, RequestSettings{std::string(user_agent), nullptr});
    } catch (...) {
        return {kStatusError, std::nullopt};
    }
}

StatusValue probe_status_within(std::string_view url, const ProbeLimits& limits) noexcept
{
    // The typed empty view selects the user agent overload.
    return probe_reply_within(url, limits, std::string_view{}).status;
}

StatusValue probe_status(std::string_view url) noexcept
{
    return probe_status_within(url, ProbeLimits{});
}

ProbeReply probe_reply(std::string_view url, std::string_view user_agent) noexcept
{
    return probe_reply_within(url, ProbeLimits{}, user_agent);
}

ProbeReply probe_reply(std::string_view url, const RequestSettings& settings) noexcept
{
    return probe_reply_within(url, ProbeLimits{}, settings);
}

}  // namespace pelmox
