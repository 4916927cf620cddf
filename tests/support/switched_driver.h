#pragma once
// A real chromedriver that the test starts, reached through a loopback WebDriver
// endpoint that adds Chromium switches to every New Session's capabilities and passes
// everything else on as it is: a browser started with a switch the product never gives
// (a host name mapped to loopback, say), for a scan given the endpoint as a remote one.

#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "local_server.h"

namespace pelmox::test {

class SwitchedDriver {
public:
    // `env` is added to the driver's environment (and so its browser's). Returns once
    // the driver answers; throws std::runtime_error when it does not within a minute.
    SwitchedDriver(std::vector<std::string> switches, const std::vector<std::string>& env = {});

    // "http://127.0.0.1:port" of the endpoint.
    [[nodiscard]] std::string endpoint() const { return proxy_.base_url(); }

private:
    std::vector<std::string> switches_;
    int driver_port_;
    std::unique_ptr<ChildProcess> driver_;
    LocalServer proxy_;
};

}  // namespace pelmox::test
