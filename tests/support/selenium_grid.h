#pragma once
// A real Selenium Grid for tests: the Selenium server jar run as a standalone Grid
// (router, queue and one node with Debian's chromedriver and Chromium) on 127.0.0.1 and
// a free port; ready when constructed, stopped with everything it started when
// destroyed. Run as an unprivileged user, since Chromium keeps its sandbox.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pelmox::test {

struct GridSettings {
    int max_sessions = 1;
    // --session-timeout and --session-request-timeout, in seconds.
    int session_timeout_s = 300;
    int queue_timeout_s = 300;
    // Basic authentication on the router when both are set.
    std::string user;
    std::string password;
};

class SeleniumGrid {
public:
    // Throws std::runtime_error when the jar is missing or the Grid is not ready within
    // a minute and a half (with the end of its log).
    explicit SeleniumGrid(GridSettings settings = {});
    SeleniumGrid(const SeleniumGrid&) = delete;
    SeleniumGrid& operator=(const SeleniumGrid&) = delete;
    ~SeleniumGrid();

    // "http://127.0.0.1:port", without user information.
    [[nodiscard]] std::string url() const;
    [[nodiscard]] int port() const { return port_; }

    // The ids of the sessions its node holds now, from /status.
    [[nodiscard]] std::vector<std::string> session_ids() const;
    // New Session requests waiting in its queue now.
    [[nodiscard]] std::size_t queued_requests() const;
    // Opens a session of its own (headless Chromium) and gives its id.
    [[nodiscard]] std::string open_session() const;
    // Delete Session from outside, as an operator or the Grid's own timeout would.
    void delete_session(const std::string& id) const;
    // The pids of the chromedriver processes the Grid runs now.
    [[nodiscard]] std::vector<pid_t> driver_pids() const;
    // The last lines of the Grid's own log, for failure messages.
    [[nodiscard]] std::string log_tail() const;
    // The whole of its log so far.
    [[nodiscard]] std::string log_text() const;

    // The Selenium server jar: $PELMOX_SELENIUM_JAR, else the newest selenium-server-*.jar
    // in the folder that scripts/install-deps.sh installs it to. Empty when neither is.
    [[nodiscard]] static std::filesystem::path find_jar();

private:
    void stop() noexcept;

    GridSettings settings_;
    std::filesystem::path work_dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// Polls `condition` every 50 ms until it holds or `bound` has passed; its last answer.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound);

}  // namespace pelmox::test
