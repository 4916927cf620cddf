#include "webdriver/webdriver_client.h"

#include "base/page_limits.h"
#include "probe/curl_handle.h"
#include "probe/trust_anchors.h"
#include "webdriver/webdriver_endpoint.h"
#include "webdriver/webdriver_error.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace pelmox {
namespace {

using Json = nlohmann::json;

// Bounds on the client's own calls, so that a hung driver cannot hold a scan forever.
// A navigation may legitimately take the session's page-load time-out (300 s), hence
// the margin above it; starting Chromium is bounded by the driver at 60 s.
constexpr long kConnectTimeoutMs = 5'000;
constexpr long kStatusTimeoutMs = 2'000;
constexpr long kNewSessionTimeoutMs = 90'000;
constexpr long kCommandTimeoutMs = 330'000;

// The text of an answer up to this size stays allocated for the next one.
constexpr std::size_t kKeptBodyBytes = std::size_t{1} << 20;

enum class Method { Get, Post, Delete };

// An answer's body as it arrives, cut off at the bound: every answer of a driver is
// small but the page read's, which carries the page's source.
struct ReplyBody {
    std::string text;
    bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target)
{
    auto& body = *static_cast<ReplyBody*>(target);
    const size_t bytes = size * count;
    if (bytes > kMostPageSourceBytes - body.text.size()) {
        body.too_large = true;
        return 0;  // libcurl ends the transfer
    }
    body.text.append(data, bytes);
    return bytes;
}

// A member of a W3C error's value (its "error" code, its "message"), unchanged; empty
// when the driver gave none.
std::string member_text(const Json& value, const char* member)
{
    const auto text = value.find(member);
    return text != value.end() && text->is_string() ? text->get<std::string>() : "";
}

bool is_invalid_session(const Json& value)
{
    const auto error = value.find("error");
    return error != value.end() && error->is_string() && *error == "invalid session id";
}

// A New Session in progress, as libcurl's progress callback sees it: it gives notice
// once, and gives up on the stop flag until the answer begins to arrive.
struct ProgressWatch {
    explicit ProgressWatch(const NewSessionWait& given) : wait(given) {}
    const NewSessionWait& wait;
    std::chrono::steady_clock::time_point begun = std::chrono::steady_clock::now();
    bool noticed = false;
    bool abandoned = false;
    std::exception_ptr failure;  // from the notice, which must not unwind through libcurl
};

int watch_progress(void* data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto& watch = *static_cast<ProgressWatch*>(data);
    if (watch.wait.notice && !watch.noticed &&
        std::chrono::steady_clock::now() - watch.begun >= watch.wait.notice_after) {
        watch.noticed = true;
        try {
            watch.wait.notice();
        } catch (...) {
            watch.failure = std::current_exception();
            return 1;
        }
    }
    if (watch.wait.stop != nullptr && *watch.wait.stop && received == 0) {
        watch.abandoned = true;
        return 1;
    }
    return 0;
}

}  // namespace

struct WebDriverClient::Connection {
    curl::Easy easy = curl::make_easy();
    curl::HeaderList headers;
    ReplyBody body;
    char error_text[CURL_ERROR_SIZE] = {};
    long connections = 0;

    // The local driver is on loopback, where no proxy may come between; a remote
    // endpoint is reached as the environment says, as the probe reaches sites.
    explicit Connection(bool loopback = true)
    {
        headers.append("Content-Type: application/json; charset=utf-8");
        headers.append("Expect:");
        CURL* handle = easy.get();
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        if (loopback) curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
        // An https endpoint is trusted as the probe trusts sites.
        else set_trust_anchors(handle);
        curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    }

    // One command; its "value", or a WebDriverError. With a watch, libcurl reports its
    // progress to it, and a watch that gave up ends the command.
    Json send(Method method, const std::string& url, const std::string& payload, long timeout_ms,
              ProgressWatch* watch = nullptr)
    {
        CURL* handle = easy.get();
        body.text.clear();
        body.too_large = false;
        error_text[0] = '\0';
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, watch != nullptr ? 0L : 1L);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watch != nullptr ? watch_progress : nullptr);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, watch);
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
        switch (method) {
        case Method::Get:
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            break;
        case Method::Post:
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(handle, CURLOPT_POST, 1L);
            curl_easy_setopt(handle, CURLOPT_POSTFIELDS, payload.c_str());
            curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(payload.size()));
            break;
        case Method::Delete:
            curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
            break;
        }
        const CURLcode code = curl_easy_perform(handle);
        long opened = 0;
        if (curl_easy_getinfo(handle, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK) connections += opened;
        if (watch != nullptr && watch->failure) std::rethrow_exception(watch->failure);
        if (watch != nullptr && watch->abandoned) throw RequestAbandoned("New Session given up on Stop");
        if (body.too_large) {
            release_body();
            throw WebDriverError(std::string("the driver's answer is ") + kPageSourceBoundText);
        }
        // libcurl's own words on an authority file or folder it could not read name the
        // path that the environment gave: the message says what failed, not where.
        if (code == CURLE_SSL_CACERT_BADFILE) throw WebDriverError(curl_easy_strerror(code));
        if (code != CURLE_OK)
            throw WebDriverError(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));

        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        Json reply = Json::parse(body.text, nullptr, false);
        release_body();
        if (status == 401 && (reply.is_discarded() || !reply.contains("value")))
            throw WebDriverError("the WebDriver endpoint refused the request: HTTP 401 Unauthorized "
                                 "(missing or wrong user name or password)");
        if (reply.is_discarded() || !reply.is_object() || !reply.contains("value"))
            throw WebDriverError("invalid WebDriver response (HTTP " + std::to_string(status) + ")");
        Json& value = reply["value"];
        if (status >= 400 || (value.is_object() && value.contains("error"))) {
            if (!value.is_object()) throw WebDriverError("");
            if (is_invalid_session(value)) throw InvalidSessionError(member_text(value, "message"));
            throw WebDriverCommandError(member_text(value, "error"), member_text(value, "message"));
        }
        return std::move(value);
    }

    // A large answer's text is not kept for the rest of the session once parsed.
    void release_body()
    {
        if (body.text.capacity() > kKeptBodyBytes) std::string().swap(body.text);
    }
};

WebDriverClient::WebDriverClient(std::string base_url)
    : connection_(std::make_unique<Connection>()), base_url_(std::move(base_url))
{
}
WebDriverClient::WebDriverClient(const WebDriverEndpoint& endpoint)
    : connection_(std::make_unique<Connection>(false)), base_url_(endpoint.url)
{
    if (!endpoint.has_credentials()) return;
    // Only the header carries them: libcurl never sees them in a URL, so none of its
    // error texts can repeat them.
    CURL* handle = connection_->easy.get();
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(handle, CURLOPT_USERNAME, endpoint.user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, endpoint.password.c_str());
}
WebDriverClient::WebDriverClient(WebDriverClient&&) noexcept = default;
WebDriverClient& WebDriverClient::operator=(WebDriverClient&&) noexcept = default;
WebDriverClient::~WebDriverClient() = default;

bool WebDriverClient::is_ready()
{
    try {
        const Json value = connection_->send(Method::Get, base_url_ + "/status", "", kStatusTimeoutMs);
        return value.value("ready", false);
    } catch (const WebDriverError&) {
        return false;
    }
}

void WebDriverClient::new_session(const std::string& capabilities_json)
{
    NewSessionWait wait;
    wait.timeout = std::chrono::milliseconds(kNewSessionTimeoutMs);
    new_session(capabilities_json, wait);
}

void WebDriverClient::new_session(const std::string& capabilities_json, const NewSessionWait& wait)
{
    const Json capabilities = Json::parse(capabilities_json);
    const Json request = {{"capabilities", capabilities}};
    std::optional<ProgressWatch> watch;
    if (wait.stop != nullptr || wait.notice) watch.emplace(wait);
    const Json value = connection_->send(Method::Post, base_url_ + "/session", request.dump(),
                                         static_cast<long>(wait.timeout.count()), watch ? &*watch : nullptr);
    const auto id = value.find("sessionId");
    if (id == value.end() || !id->is_string() || id->get<std::string>().empty())
        throw WebDriverError("the driver answered New Session without a session id");
    session_id_ = id->get<std::string>();
}

void WebDriverClient::navigate_to(const std::string& url)
{
    // A URL that is not valid UTF-8 still reaches the driver, which then judges it.
    const Json request = {{"url", url}};
    connection_->send(Method::Post, base_url_ + "/session/" + session_id_ + "/url",
                      request.dump(-1, ' ', false, Json::error_handler_t::replace), kCommandTimeoutMs);
}

void WebDriverClient::set_implicit_timeout(long milliseconds)
{
    const Json request = {{"implicit", milliseconds}};
    connection_->send(Method::Post, base_url_ + "/session/" + session_id_ + "/timeouts",
                      request.dump(), kCommandTimeoutMs);
}

std::string WebDriverClient::page_source()
{
    const Json value = connection_->send(Method::Get, base_url_ + "/session/" + session_id_ + "/source",
                                         "", kCommandTimeoutMs);
    if (!value.is_string()) throw WebDriverError("the driver gave a page source that is not text");
    return value.get<std::string>();
}

Json WebDriverClient::execute_script(const std::string& script)
{
    const Json request = {{"script", script}, {"args", Json::array()}};
    return connection_->send(Method::Post, base_url_ + "/session/" + session_id_ + "/execute/sync",
                             request.dump(), kCommandTimeoutMs);
}

Json WebDriverClient::evaluate_in_page(const std::string& expression)
{
    const Json request = {{"cmd", "Runtime.evaluate"},
                          {"params", {{"expression", expression}, {"returnByValue", true}}}};
    Json value = connection_->send(Method::Post, base_url_ + "/session/" + session_id_ + "/goog/cdp/execute",
                                   request.dump(), kCommandTimeoutMs);
    if (!value.is_object()) throw WebDriverError("the driver gave an unexpected answer to Runtime.evaluate");
    if (const auto thrown = value.find("exceptionDetails"); thrown != value.end()) {
        // The exception's own description ("Error: ..."), else the summary ("Uncaught").
        const auto exception = thrown->find("exception");
        std::string description = exception != thrown->end() ? member_text(*exception, "description") : "";
        if (description.empty()) description = member_text(*thrown, "text");
        throw WebDriverCommandError("javascript error", "javascript error: " + description);
    }
    const auto result = value.find("result");
    if (result == value.end() || !result->is_object()) return Json();
    const auto returned = result->find("value");
    return returned != result->end() ? std::move(*returned) : Json();
}

Json WebDriverClient::execute_cdp(const std::string& command, const Json& params)
{
    const Json request = {{"cmd", command}, {"params", params}};
    return connection_->send(Method::Post, base_url_ + "/session/" + session_id_ + "/goog/cdp/execute",
                             request.dump(), kCommandTimeoutMs);
}

Json WebDriverClient::read_log(const std::string& type)
{
    const Json request = {{"type", type}};
    Json value = connection_->send(Method::Post, base_url_ + "/session/" + session_id_ + "/se/log", request.dump(),
                                   kCommandTimeoutMs);
    if (!value.is_array()) throw WebDriverError("the driver gave a log that is not a list of entries");
    return value;
}

bool WebDriverClient::dismiss_alert()
{
    try {
        connection_->send(Method::Post, base_url_ + "/session/" + session_id_ + "/alert/dismiss", "{}",
                          kCommandTimeoutMs);
        return true;
    } catch (const WebDriverCommandError& error) {
        if (error.error() == "no such alert") return false;
        throw;
    }
}

void WebDriverClient::delete_session(std::chrono::milliseconds bound)
{
    const std::string id = std::exchange(session_id_, std::string());
    connection_->send(Method::Delete, base_url_ + "/session/" + id, "", static_cast<long>(bound.count()));
}

bool WebDriverClient::session_answers(std::chrono::milliseconds bound)
{
    try {
        (void)connection_->send(Method::Get, base_url_ + "/session/" + session_id_ + "/url", "",
                                static_cast<long>(bound.count()));
        return true;
    } catch (const WebDriverCommandError& error) {
        // An open dialog answers in the document's place: the session is there.
        return error.error() == "unexpected alert open";
    } catch (const WebDriverError&) {
        return false;
    }
}

long WebDriverClient::connections_opened() const { return connection_->connections; }

}  // namespace pelmox
