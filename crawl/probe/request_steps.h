#pragma once
// A probe as the requests it sends, one at a time, so that a caller can let each of them
// wait for its host's turn.

#include <string>

#include "types/scan_types.h"

namespace pelmox {

class RequestSteps {
public:
    virtual ~RequestSteps() = default;
    // Whether the probe has its status; then it sends nothing more.
    [[nodiscard]] virtual bool done() const = 0;
    // The URL of the request to be sent next; only while not done.
    [[nodiscard]] virtual const std::string& next_url() const = 0;
    // Sends that request. Never throws: a failure is the probe's answer.
    virtual void send_next() noexcept = 0;
    // The probe's status, once done.
    [[nodiscard]] virtual StatusValue status() const = 0;
};

}  // namespace pelmox
