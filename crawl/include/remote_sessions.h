#pragma once
// The sessions this process holds open on remote WebDriver endpoints. A program that
// leaves at once (a second Ctrl+C, its window closed mid-scan) deletes them on its way
// out, so that no Grid slot stays taken until the Grid's own idle timeout.

#include <chrono>
#include <cstdint>
#include <string>

#include "webdriver_endpoint.h"

namespace pelmox {

// Sends Delete Session for every listed session, all within `bound`, connecting
// included; errors are ignored. Never throws.
void delete_listed_remote_sessions(std::chrono::milliseconds bound) noexcept;

// Lists one session for as long as it lives.
class ListedRemoteSession {
public:
    ListedRemoteSession(const WebDriverEndpoint& endpoint, const std::string& session_id);
    ListedRemoteSession(const ListedRemoteSession&) = delete;
    ListedRemoteSession& operator=(const ListedRemoteSession&) = delete;
    ~ListedRemoteSession();

private:
    std::uint64_t key_;
};

}  // namespace pelmox
