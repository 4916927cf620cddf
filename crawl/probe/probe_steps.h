#pragma once
// The status probe of one URL, request by request: a HEAD, each redirect followed here as
// a request of its own, then, when the HEAD got no response, a GET with its own
// redirects. Each request goes to the URL it names with the site's headers and cookies
// only when that URL is on the site's origin, so that a redirect to another host gets
// none of them.

#include <memory>
#include <string>

#include "probe/probe_limits.h"
#include "probe/request_settings.h"
#include "probe/request_steps.h"
#include "probe/status_probe.h"

namespace pelmox {

class ProbeSteps : public RequestSteps {
public:
    ProbeSteps(std::string url, const ProbeLimits& limits, RequestSettings settings);
    ~ProbeSteps() override;
    ProbeSteps(ProbeSteps&&) noexcept;
    ProbeSteps& operator=(ProbeSteps&&) noexcept;

    [[nodiscard]] bool done() const override;
    [[nodiscard]] const std::string& next_url() const override;
    void send_next() noexcept override;
    [[nodiscard]] StatusValue status() const override;
    // The status and the Retry-After of the response that gave it, once done.
    [[nodiscard]] ProbeReply reply() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelmox
