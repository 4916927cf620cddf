#include "webdriver_client.h"

#include "webdriver_error.h"
#include "curl_handle.h"

#include <nlohmann/json.hpp>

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
constexpr long kDeleteTimeoutMs = 30'000;

enum class Method { Get, Post, Delete };

size_t append_body(char* data, size_t size, size_t count, void* target)
{
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

// A member of a W3C error's value (its "error" code, its "message"), unchanged; empty
// when the driver gave none.
std::string member_text(const Json& value, const char* member)
{
    const auto text = value.find(member);
    return text != value.end() && text->is_string() ? text->get<std::string>() : "";
}

}  // namespace

struct WebDriverClient::Connection {
    curl::Easy easy = curl::make_easy();
    curl::HeaderList headers;
    std::string body;
    char error_text[CURL_ERROR_SIZE] = {};
    long connections = 0;

    Connection()
    {
        headers.append("Content-Type: application/json; charset=utf-8");
        headers.append("Expect:");
        CURL* handle = easy.get();
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");  // the driver is on loopback
        curl_easy_setopt(handle, CURLOPT_TCP_NODELAY, 1L);
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    }

    // One command; its "value", or a WebDriverError.
    Json send(Method method, const std::string& url, const std::string& payload, long timeout_ms)
    {
        CURL* handle = easy.get();
        body.clear();
        error_text[0] = '\0';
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
        if (code != CURLE_OK)
            throw WebDriverError(error_text[0] != '\0' ? error_text : curl_easy_strerror(code));

        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        Json reply = Json::parse(body, nullptr, false);
        if (reply.is_discarded() || !reply.is_object() || !reply.contains("value"))
            throw WebDriverError("invalid WebDriver response (HTTP " + std::to_string(status) + ")");
        Json& value = reply["value"];
        if (status >= 400 || (value.is_object() && value.contains("error"))) {
            if (!value.is_object()) throw WebDriverError("");
            throw WebDriverCommandError(member_text(value, "error"), member_text(value, "message"));
        }
        return std::move(value);
    }
};

WebDriverClient::WebDriverClient(std::string base_url)
    : connection_(std::make_unique<Connection>()), base_url_(std::move(base_url))
{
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
    const Json capabilities = Json::parse(capabilities_json);
    const Json request = {{"capabilities", capabilities}};
    const Json value = connection_->send(Method::Post, base_url_ + "/session", request.dump(),
                                         kNewSessionTimeoutMs);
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

void WebDriverClient::delete_session()
{
    const std::string id = std::exchange(session_id_, std::string());
    connection_->send(Method::Delete, base_url_ + "/session/" + id, "", kDeleteTimeoutMs);
}

long WebDriverClient::connections_opened() const { return connection_->connections; }

}  // namespace pelmox
