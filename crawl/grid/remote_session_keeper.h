#pragma once
// The keeper of one remote session, seen from the scanner (session_keeper.h).

#include <string>

#include "webdriver/webdriver_endpoint.h"

namespace pelmox {

class RemoteSessionKeeper {
public:
    // A keeper of `session_id` on `endpoint` when this program offers keepers and one
    // could start; otherwise none (a hurried exit then tries the Delete itself).
    static RemoteSessionKeeper start(const WebDriverEndpoint& endpoint, const std::string& session_id) noexcept;

    RemoteSessionKeeper() = default;
    RemoteSessionKeeper(RemoteSessionKeeper&& other) noexcept;
    RemoteSessionKeeper& operator=(RemoteSessionKeeper&& other) noexcept;
    // Without release(), the keeper deletes the session.
    ~RemoteSessionKeeper();

    // The session is deleted; the keeper leaves without acting.
    void release() noexcept;
    [[nodiscard]] bool keeps() const { return socket_ >= 0; }

private:
    explicit RemoteSessionKeeper(int socket) : socket_(socket) {}
    int socket_ = -1;  // the scanner's end
};

}  // namespace pelmox
