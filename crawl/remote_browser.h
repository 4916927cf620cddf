#pragma once
// The remote side of a browser session: New Session on an endpoint that may queue it,
// telling a lost session from a failed page, and deleting what a session leaves.

#include <optional>
#include <string>

#include "browser_session.h"
#include "remote_sessions.h"
#include "webdriver_client.h"

namespace pelmox {

struct RemoteBrowser {
    RemoteBrowserSettings settings;
    std::string capabilities;  // the New Session capabilities, kept for a renewal
    std::optional<ListedRemoteSession> listed;  // while a session is open
};

// New Session with `capabilities`, waiting as the settings allow and logging the wait.
// Throws BrowserWaitStopped on Stop, after deleting a session that came all the same;
// WebDriverError otherwise.
void open_remote_session(WebDriverClient& client, RemoteBrowser& remote, const char* capabilities);

// Deletes the open session, if any, within a few seconds; errors are ignored.
void drop_remote_session(WebDriverClient& client, RemoteBrowser& remote) noexcept;

// Delete Session with its errors; the session is unlisted either way.
void close_remote_session(WebDriverClient& client, RemoteBrowser& remote);

// Call from a catch block for a failed command: rethrows the failure as
// BrowserSessionLost when the session is gone ("invalid session id", or it answers no
// command any more), unchanged otherwise.
[[noreturn]] void rethrow_remote_failure(WebDriverClient& client);

}  // namespace pelmox
