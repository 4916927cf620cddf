#pragma once
// The bare baseline of the browser-bound benchmarks: a chromedriver of its own and one
// WebDriver session, with the capabilities the scanner asks for, over one kept-alive
// libcurl connection, doing no more per page than the commands asked for; and the
// probe's HEAD without the probe around it. Any failure ends the benchmark with a message.

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "browser/driver_process.h"

namespace pelmox::bench {

// The script with which the browser session reads a page's source (and checks the
// navigation), as a ready Execute Script payload.
[[nodiscard]] const std::string& read_document_payload();

// How the bare loop reads a page's source: Get Page Source; the session's script by
// Execute Script; or as the session reads it, by Runtime.evaluate of its expression and
// by the script when that leaves the source to be packed.
enum class SourceRead { get_page_source, read_script, session_read };

// One easy handle, one connection, no checks beyond HTTP 200.
class BareClient {
public:
    explicit BareClient(std::string base);
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;
    ~BareClient();

    // method is "GET", "POST" or "DELETE"; returns the answer's "value".
    nlohmann::json call(const char* method, const std::string& path, const std::string& payload = "");
    [[nodiscard]] long connects() const { return connects_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string base_;
    std::string body_;
    long connects_ = 0;
};

// A chromedriver started here, with one session open on it.
class BareSession {
public:
    BareSession();
    BareSession(const BareSession&) = delete;
    BareSession& operator=(const BareSession&) = delete;
    ~BareSession();

    // Navigate To, then Set Timeouts (implicit 2000): a page's commands before its read.
    void open(const std::string& url);
    // The source read as asked; returns the source (for the session's read, its whole
    // answer as JSON text).
    std::string read(SourceRead how);
    // open(), then read().
    std::string page(const std::string& url, SourceRead how = SourceRead::get_page_source);
    BareClient& client() { return *client_; }
    [[nodiscard]] const std::string& session_path() const { return session_; }

private:
    int port_;
    DriverProcess driver_;
    std::unique_ptr<BareClient> client_;
    std::string session_;
};

// The status probe's HEAD without the probe around it: a fresh libcurl handle with the
// probe's options and curl_easy_perform. The status, or 0 when there was no answer.
long bare_head(const std::string& url);

}  // namespace pelmox::bench
