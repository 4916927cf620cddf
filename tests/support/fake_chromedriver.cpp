// fake_chromedriver: a tiny WebDriver server on loopback for the failures the real
// browser cannot produce on demand, and for crawl-loop tests without Chromium. Tests put
// it first on PATH under the name "chromedriver". It takes "--port=N" like the real one.
//
// Behaviour, chosen by FAKE_WEBDRIVER_MODE (read by this program only):
//   normal (or unset)  serves pages: Navigate To fetches the URL with an HTTP client and
//                      Get Page Source returns the body fetched (any status); a URL that
//                      cannot be fetched fails Navigate To with
//                      "unknown error: net::ERR_CONNECTION_REFUSED". Set Timeouts,
//                      Execute Script (it answers the session's page read with the body
//                      fetched, as for a fresh document) and Delete Session succeed.
//   session-error      New Session fails with "session not created" and the message
//                      FAKE_WEBDRIVER_MESSAGE (when set, even empty), else
//                      "session not created: the fake driver refuses".
//   navigate-error     as normal, but Navigate To a URL that contains FAKE_WEBDRIVER_MATCH
//                      fails with "unknown error" and the message FAKE_WEBDRIVER_MESSAGE
//                      (when set, even empty), else "unknown error: net::ERR_CONNECTION_RESET".
//   die-at:N           as normal, but at the Nth Navigate To (1-based) the process exits
//                      at once, without answering: the driver has died mid-scan.
//   one-session        as normal, but only the first New Session succeeds; every later
//                      one fails with "session not created".
//   exit-at-start      exits with status 1 before listening.
//   never-ready        /status always answers ready false.

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

using Json = nlohmann::json;

std::string env_or(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value ? value : fallback;
}

void reply(httplib::Response& response, const Json& value)
{
    response.set_content(Json{{"value", value}}.dump(), "application/json; charset=utf-8");
}

void reply_error(httplib::Response& response, int status, const std::string& error, const std::string& message)
{
    response.status = status;
    reply(response, Json{{"error", error}, {"message", message}, {"stacktrace", ""}});
}

// The body at an http:// URL, or nothing when it cannot be fetched.
std::optional<std::string> fetch(const std::string& url)
{
    const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    const std::size_t path_start = url.find('/', scheme.size());
    const std::string origin = url.substr(0, path_start);
    const std::string path = path_start == std::string::npos ? "/" : url.substr(path_start);
    httplib::Client client(origin);
    client.set_follow_location(true);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    auto result = client.Get(path.c_str());
    if (!result) return std::nullopt;
    return result->body;
}

struct Browser {
    std::mutex mutex;
    std::string url = "data:,";
    std::string source = "<html><head></head><body></body></html>";
    bool checked = false;  // a script of the session already marked this document
    int navigations = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.rfind("--port=", 0) == 0) port = std::atoi(argument.c_str() + 7);
    }
    const std::string mode = env_or("FAKE_WEBDRIVER_MODE", "normal");
    if (mode == "exit-at-start" || port <= 0) return 1;
    const int die_at = mode.rfind("die-at:", 0) == 0 ? std::atoi(mode.c_str() + 7) : 0;
    const std::string session_id = "fake-session";
    Browser browser;

    httplib::Server server;
    server.Get("/status", [&](const httplib::Request&, httplib::Response& response) {
        const bool ready = mode != "never-ready";
        reply(response, Json{{"ready", ready}, {"message", ready ? "ready" : "not ready"}});
    });
    int sessions = 0;
    server.Post("/session", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(browser.mutex);
        if (mode == "one-session" && ++sessions > 1)
            return reply_error(response, 500, "session not created", "session not created: one session only");
        if (mode == "session-error")
            return reply_error(response, 500, "session not created",
                               env_or("FAKE_WEBDRIVER_MESSAGE", "session not created: the fake driver refuses"));
        reply(response, Json{{"sessionId", session_id}, {"capabilities", Json::object()}});
    });
    const std::string session = "/session/" + session_id;
    server.Post(session + "/url", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string url = Json::parse(request.body, nullptr, false).value("url", "");
        std::lock_guard lock(browser.mutex);
        if (++browser.navigations == die_at) _exit(3);
        if (mode == "navigate-error" && url.find(env_or("FAKE_WEBDRIVER_MATCH", "\x01")) != std::string::npos)
            return reply_error(response, 500, "unknown error",
                               env_or("FAKE_WEBDRIVER_MESSAGE", "unknown error: net::ERR_CONNECTION_RESET"));
        const std::optional<std::string> body = fetch(url);
        if (!body) return reply_error(response, 500, "unknown error", "unknown error: net::ERR_CONNECTION_REFUSED");
        browser.url = url;
        browser.source = *body;
        browser.checked = false;
        reply(response, nullptr);
    });
    server.Get(session + "/url", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(browser.mutex);
        reply(response, browser.url);
    });
    server.Post(session + "/timeouts", [&](const httplib::Request&, httplib::Response& response) {
        reply(response, nullptr);
    });
    server.Get(session + "/source", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(browser.mutex);
        reply(response, browser.source);
    });
    // The session's two scripts: the one that reads the page (it returns something) and
    // the one that only marks the document.
    server.Post(session + "/execute/sync", [&](const httplib::Request& request, httplib::Response& response) {
        const std::string script = Json::parse(request.body, nullptr, false).value("script", "");
        std::lock_guard lock(browser.mutex);
        const bool seen = std::exchange(browser.checked, true);
        if (script.find("return") == std::string::npos) return reply(response, nullptr);
        reply(response, Json::array({seen, browser.url, "", seen ? "" : browser.source}));
    });
    server.Delete(session, [&](const httplib::Request&, httplib::Response& response) {
        reply(response, nullptr);
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.status == 404)
            reply_error(response, 404, "unknown command", "unknown command: the fake driver has no such command");
    });
    return server.listen("127.0.0.1", port) ? 0 : 1;
}
