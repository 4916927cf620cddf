#pragma once
// The remote side of a browser session: New Session on an endpoint that may queue it,
// telling a lost session from a failed page, and deleting what a session leaves.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "grid/remote_sessions.h"
#include "webdriver/webdriver_client.h"
#include "webdriver/webdriver_endpoint.h"
#include "webdriver/webdriver_error.h"

namespace pelmox {

class SiteCredentials;

// Where and how to open a session on a remote endpoint.
struct RemoteBrowserSettings {
    WebDriverEndpoint endpoint;
    // How long New Session may wait for a browser: a Grid queues the request until a
    // slot is free (300 s by its default), and then starts the browser.
    std::chrono::seconds new_session_timeout{360};
    // Stop: a New Session still waiting is given up once this is true.
    const std::atomic<bool>* stop = nullptr;
    // Where "Waiting for a browser on ..." goes when New Session takes a while.
    std::function<void(const std::string&)> log;
    // Sent by the browser with every request for a page; empty: the browser's own.
    std::string user_agent;
    // The site's headers and cookies, for the browser's requests to its origin; null: none.
    std::shared_ptr<const SiteCredentials> site;
    // The session keeps the performance log that the pages' subresources are read from.
    bool resource_log = false;
};

// A session is gone (on a Grid: deleted, timed out, its node gone; on this machine: the
// browser or its driver crashed or was killed): renew() (BrowserSession::renew) opens
// another.
class BrowserSessionLost : public WebDriverError {
public:
    using WebDriverError::WebDriverError;
};

// Stop ended the wait for a browser on a remote endpoint; no session is open.
class BrowserWaitStopped : public WebDriverError {
public:
    using WebDriverError::WebDriverError;
};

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
