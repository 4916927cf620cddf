#include "status_probe.h"

#include "status_probe_attempt.h"

namespace pelmox {

StatusValue probe_status(std::string_view url) noexcept
{
    return probe_status_within(url, ProbeLimits{});
}

}  // namespace pelmox
