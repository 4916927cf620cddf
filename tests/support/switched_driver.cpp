/*
 * Starts a chromedriver and puts an HTTP proxy before it that edits New Session requests on their
 * way through. The driver has to answer before the proxy starts, so no client meets an endpoint
 * with nothing behind it. One handler serves GET, POST and DELETE and uses the object's port and
 * switches; the proxy is the last member, so it is destroyed before them.
 */
#include "switched_driver.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <stdexcept>

#include "browser/driver_process.h"
#include "wait_until.h"

namespace pelmox::test {
namespace {

using Json = nlohmann::json;

// A page load may take the driver long on a loaded machine: the product's own bounds
// apply, not the client library's few seconds.
constexpr std::chrono::seconds kDriverAnswerBound{300};

void add_switches(Json& capabilities, const std::vector<std::string>& switches)
{
    // Anything but an object is left alone. In an object, the indexing below creates the missing
    // levels, and the switches go after those already in "args".
    if (!capabilities.is_object()) return;
    Json& args = capabilities["goog:chromeOptions"]["args"];
    if (!args.is_array()) args = Json::array();
    for (const std::string& s : switches) args.push_back(s);
}

}  // namespace

SwitchedDriver::SwitchedDriver(std::vector<std::string> switches, const std::vector<std::string>& env)
    : switches_(std::move(switches)), driver_port_(free_loopback_port())
{
    driver_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{find_chromedriver(std::getenv("PATH")), "--port=" + std::to_string(driver_port_)},
        env);
    httplib::Client status("127.0.0.1", driver_port_);
    // An answer with any status will do: the Result is false only when no response came.
    if (!wait_until([&] { return static_cast<bool>(status.Get("/status")); }, std::chrono::minutes(1)))
        throw std::runtime_error("the test's chromedriver did not answer");

    const auto pass_on = [this](const httplib::Request& request, httplib::Response& response) {
        httplib::Client driver("127.0.0.1", driver_port_);
        driver.set_read_timeout(kDriverAnswerBound);
        std::string body = request.body;
        // The path must match exactly: a POST to /session/ID/url, for one, keeps its body byte for
        // byte.
        if (request.method == "POST" && request.path == "/session") {
            // A body that does not parse is no object, so it reaches the driver unchanged and the
            // driver judges it.
            Json json = Json::parse(body, nullptr, false);
            if (json.is_object() && json.contains("capabilities")) {
                add_switches(json["capabilities"]["alwaysMatch"], switches_);
                if (json["capabilities"].contains("firstMatch"))
                    for (Json& each : json["capabilities"]["firstMatch"]) add_switches(each, switches_);
                body = json.dump();
            }
        }
        httplib::Result answer = request.method == "GET"    ? driver.Get(request.path)
                                 : request.method == "DELETE" ? driver.Delete(request.path)
                                                              : driver.Post(request.path, body, "application/json");
        if (!answer) {
            // Marks a driver that gave no answer; the driver's own errors go back with their own
            // status.
            response.status = 502;
            return;
        }
        response.status = answer->status;
        response.set_content(answer->body, answer->get_header_value("Content-Type"));
    };
    proxy_.server().Get(".*", pass_on);
    proxy_.server().Post(".*", pass_on);
    proxy_.server().Delete(".*", pass_on);
    proxy_.start();
}

}  // namespace pelmox::test
