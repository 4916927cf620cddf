/*
 * Starts a chromedriver on a free loopback port, opens one Chromium session and drives it with
 * hand-made WebDriver requests, so that a benchmark pays for little beyond the browser's own work.
 * A session goes through a fixed order: spawn the driver, poll its status until it is ready,
 * create the session, then navigate and read page by page, and at the end delete the session and
 * stop the driver. Commands share one libcurl handle and one response buffer, so a client serves
 * one thread at a time. The HEAD request stands apart and uses a handle of its own.
 */
#include "bare_webdriver.h"

#include "browser/navigation_check.h"
#include "probe/curl_handle.h"
#include "webdriver/chrome_capabilities.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pelmox::bench {
namespace {

using Json = nlohmann::json;

// Adds each piece of the answer to the string given as write data. libcurl aborts the transfer
// when the count returned differs from the one delivered.
size_t append(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

}  // namespace

// Built at the first call and shared afterwards; C++ guards the initialization when several loops
// arrive at once.
const std::string& read_document_payload()
{
    // The very script the scanner reads every page with.
    static const std::string payload = Json({{"script", kReadDocumentScript}, {"args", Json::array()}}).dump();
    return payload;
}

// libcurl stores only a pointer to the header list, so the list has to live as long as the handle
// uses it.
struct BareClient::Handle {
    curl::Easy easy = curl::make_easy();
    curl::HeaderList headers;
};

BareClient::BareClient(std::string base) : handle_(std::make_unique<Handle>()), base_(std::move(base))
{
    handle_->headers.append("Content-Type: application/json");
    CURL* h = handle_->easy.get();
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, handle_->headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
    // The handle keeps this address for every later call, so the client must stay where it is; the
    // deleted copy operations also rule out moving it.
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body_);
}

BareClient::~BareClient() = default;

Json BareClient::call(const char* method, const std::string& path, const std::string& payload)
{
    body_.clear();
    CURL* h = handle_->easy.get();
    const std::string verb = method;
    curl_easy_setopt(h, CURLOPT_URL, (base_ + path).c_str());
    // The handle remembers its options between calls: without this reset, a request after a DELETE
    // would still go out as DELETE.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    if (verb == "POST") {
        // libcurl does not copy the payload; the caller's string outlives the transfer because the
        // call blocks. This option also turns the request into a POST.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        if (verb == "DELETE") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
    long status = 0;
    const CURLcode code = curl_easy_perform(h);
    // Counts new connections made for this transfer, 0 when the kept-alive one was reused. A total
    // of 1 after many calls means that it was never reopened.
    long opened = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &opened);
    connects_ += opened;
    if (code != CURLE_OK || curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
        fail("bare call " + verb + " " + path + " failed: " + body_);
    return Json::parse(body_)["value"];
}

BareSession::BareSession()
    : port_(free_loopback_port()), driver_(DriverProcess::spawn(find_chromedriver(std::getenv("PATH")), port_))
{
    const int port = port_;
    client_ = std::make_unique<BareClient>("http://127.0.0.1:" + std::to_string(port));
    // Wait for the driver with a client of its own, so that the kept-alive one only
    // ever talks to a ready driver.
    for (int i = 0;; ++i) {
        curl::Easy probe = curl::make_easy();
        std::string body;
        curl_easy_setopt(probe.get(), CURLOPT_URL, ("http://127.0.0.1:" + std::to_string(port) + "/status").c_str());
        curl_easy_setopt(probe.get(), CURLOPT_NOPROXY, "*");
        curl_easy_setopt(probe.get(), CURLOPT_WRITEFUNCTION, append);
        curl_easy_setopt(probe.get(), CURLOPT_WRITEDATA, &body);
        if (curl_easy_perform(probe.get()) == CURLE_OK && body.find("\"ready\":true") != std::string::npos) break;
        // Gives up on try 801, after 801 pauses of 25 ms: about 20 seconds plus the time of the
        // probes themselves.
        if (i > 800) fail("chromedriver was not ready");
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const std::string new_session = Json({{"capabilities", Json::parse(kChromeCapabilities)}}).dump();
    session_ = "/session/" + client_->call("POST", "/session", new_session)["sessionId"].get<std::string>();
}

BareSession::~BareSession()
{
    // The session goes first, since this request needs a driver that still answers.
    client_->call("DELETE", session_);
    driver_.terminate();
}

void BareSession::open(const std::string& url)
{
    client_->call("POST", session_ + "/url", Json({{"url", url}}).dump());
    client_->call("POST", session_ + "/timeouts", R"({"implicit":2000})");
}

std::string BareSession::read(SourceRead how)
{
    if (how == SourceRead::session_read) {
        static const std::string payload =
            Json({{"cmd", "Runtime.evaluate"},
                  {"params", {{"expression", kQuickReadExpression}, {"returnByValue", true}}}})
                .dump();
        // A result without a "value" comes out as null here, because indexing a missing key of a
        // mutable JSON object yields null. That is the signal to fall back to the script below.
        Json answer = client_->call("POST", session_ + "/goog/cdp/execute", payload)["result"]["value"];
        if (!answer.is_null()) return answer.dump();
        how = SourceRead::read_script;
    }
    if (how == SourceRead::read_script)
        return client_->call("POST", session_ + "/execute/sync", read_document_payload()).dump();
    return client_->call("GET", session_ + "/source").get<std::string>();
}

std::string BareSession::page(const std::string& url, SourceRead how)
{
    open(url);
    return read(how);
}

long bare_head(const std::string& url)
{
    // As crawl/status_probe.cpp sets them for its HEAD.
    const curl::Easy easy = curl::make_easy();
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    long status = 0;
    // The status is that of the last answer after redirects. A timeout, a refused connection or
    // more than 20 redirects leaves it at 0.
    if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace pelmox::bench
