#pragma once
// The sessions this process holds open on remote WebDriver endpoints. A program that
// leaves at once (a second Ctrl+C, its window closed mid-scan) must not leave a Grid slot
// taken until the Grid's own idle timeout: each session's keeper (session_keeper.h)
// deletes it once the program is gone, and a session without a keeper is deleted by the
// program's exit cleanup (base/exit_cleanup.h), within a second and a half.

#include <chrono>
#include <cstdint>
#include <string>

#include "webdriver/webdriver_endpoint.h"

namespace pelmox {

// Sends Delete Session for every listed session that has no keeper, all within `bound`,
// connecting included; errors are ignored. Never throws.
void delete_listed_remote_sessions(std::chrono::milliseconds bound) noexcept;

// Lists one session for as long as it lives, with its keeper when the program offers
// keepers. Unless deleted() was called, the keeper deletes the session once unlisted.
class ListedRemoteSession {
public:
    ListedRemoteSession(const WebDriverEndpoint& endpoint, const std::string& session_id);
    // The session was deleted here: its keeper leaves without acting.
    void deleted() noexcept;
    ListedRemoteSession(const ListedRemoteSession&) = delete;
    ListedRemoteSession& operator=(const ListedRemoteSession&) = delete;
    ~ListedRemoteSession();

private:
    std::uint64_t key_;
};

}  // namespace pelmox
