#pragma once
// A small W3C WebDriver client for one session: the few commands the scan needs, all
// sent over one kept-alive connection to the driver. Every failure is a WebDriverError:
// a W3C error carries its value.message unchanged, a transport failure libcurl's text.
// An answer is read up to the bound on a page's source (base/page_limits.h) and no
// further: one longer fails its command.

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "webdriver/webdriver_error.h"


namespace pelmox {

// A W3C error answer: what() is its value.message, error() its error code, such as
// "unexpected alert open".
class WebDriverCommandError : public WebDriverError {
public:
    WebDriverCommandError(std::string error, const std::string& message)
        : WebDriverError(message), error_(std::move(error))
    {
    }
    [[nodiscard]] const std::string& error() const noexcept { return error_; }

private:
    std::string error_;
};

struct WebDriverEndpoint;

// The W3C error "invalid session id": the session is gone (deleted, timed out, or its
// browser closed).
class InvalidSessionError : public WebDriverCommandError {
public:
    explicit InvalidSessionError(const std::string& message) : WebDriverCommandError("invalid session id", message) {}
};

// A New Session request given up because the caller's stop flag was set.
class RequestAbandoned : public WebDriverError {
public:
    using WebDriverError::WebDriverError;
};

// How long a New Session may wait for its answer, and what happens meanwhile.
struct NewSessionWait {
    std::chrono::milliseconds timeout{90'000};
    // The request is given up once this is true, unless its answer has begun to arrive
    // (then the session is taken, and the caller decides what to do with it).
    const std::atomic<bool>* stop = nullptr;
    // Called once, on the calling thread, when the request has taken `notice_after`.
    std::chrono::milliseconds notice_after{0};
    std::function<void()> notice;
};

class WebDriverClient {
public:
    // base_url: the driver's address, e.g. "http://127.0.0.1:9515".
    explicit WebDriverClient(std::string base_url);
    // A remote endpoint: its user information, if any, goes out as Basic authentication,
    // and the environment's proxy settings apply as they do to the status probe.
    explicit WebDriverClient(const WebDriverEndpoint& endpoint);
    WebDriverClient(WebDriverClient&&) noexcept;
    WebDriverClient& operator=(WebDriverClient&&) noexcept;
    WebDriverClient(const WebDriverClient&) = delete;
    WebDriverClient& operator=(const WebDriverClient&) = delete;
    ~WebDriverClient();

    // GET /status: whether the driver says it is ready. False, not an error, when it
    // does not answer yet.
    [[nodiscard]] bool is_ready();

    // New Session with the given capabilities object (JSON text), used as the
    // "capabilities" member of the request.
    void new_session(const std::string& capabilities_json);
    // The same, waiting as `wait` says. Throws RequestAbandoned when its stop flag ended
    // the wait.
    void new_session(const std::string& capabilities_json, const NewSessionWait& wait);
    void navigate_to(const std::string& url);
    void set_implicit_timeout(long milliseconds);
    [[nodiscard]] std::string page_source();
    // Execute Script (synchronous) with no arguments; the script's value.
    [[nodiscard]] nlohmann::json execute_script(const std::string& script);
    // chromedriver's DevTools command (goog/cdp/execute) with Runtime.evaluate of a
    // synchronous expression; its value. The driver checks for dialogs as it does before
    // Execute Script, but spends less time on the command. An exception thrown by the
    // expression is a WebDriverCommandError "javascript error".
    [[nodiscard]] nlohmann::json evaluate_in_page(const std::string& expression);
    // A DevTools command through chromedriver's goog/cdp/execute; its result.
    nlohmann::json execute_cdp(const std::string& command, const nlohmann::json& params);
    // Get Log (the W3C extension's POST /session/{id}/se/log) of the given type: the
    // entries gathered since the last read, which the driver then forgets.
    [[nodiscard]] nlohmann::json read_log(const std::string& type);
    // Dismiss Alert: true when a dialog was open and is now dismissed, false when none
    // was open ("no such alert").
    [[nodiscard]] bool dismiss_alert();
    // Delete Session; afterwards no session is open, also when it failed.
    void delete_session(std::chrono::milliseconds bound = std::chrono::seconds(30));
    // Whether the session still answers a command (Get Current URL), within `bound`; an
    // open dialog that fails the command counts as an answer.
    [[nodiscard]] bool session_answers(std::chrono::milliseconds bound);
    // Takes up a session opened elsewhere, e.g. to delete it.
    void attach_session(std::string session_id) { session_id_ = std::move(session_id); }

    [[nodiscard]] bool has_session() const { return !session_id_.empty(); }
    [[nodiscard]] const std::string& session_id() const { return session_id_; }
    // How many TCP connections the client has opened so far.
    [[nodiscard]] long connections_opened() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection_;
    std::string base_url_;
    std::string session_id_;
};

}  // namespace pelmox
