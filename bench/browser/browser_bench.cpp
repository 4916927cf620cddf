// browser_bench: the browser session's cost per page on loopback pages, next to a bare
// keep-alive loop of the same three WebDriver commands written here with libcurl, the
// bare loop reading the source with the session's script instead of Get Page Source,
// and the cost of one extra command a page. Run it as an unprivileged user: Chromium
// keeps its sandbox.

#include "bare_webdriver.h"
#include "browser_session.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

constexpr int kPages = 200;
constexpr int kRounds = 3;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    httplib::Server site;
    site.set_keep_alive_max_count(100000);
    site.Get(R"(/p/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        std::string html = "<html><head><title>page " + request.matches[1].str() + "</title></head><body>";
        for (int i = 0; i < 20; ++i) html += "<a href=\"/p/" + std::to_string(i) + "\">link " + std::to_string(i) + "</a>\n";
        response.set_content(html + "</body></html>", "text/html");
    });
    const int site_port = site.bind_to_any_port("127.0.0.1");
    std::thread server([&] { site.listen_after_bind(); });
    while (!site.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string site_base = "http://127.0.0.1:" + std::to_string(site_port);

    // Our session.
    pelmox::BrowserSession ours = pelmox::BrowserSession::start();

    // The bare loop's own driver and session, with the same capabilities.
    pelmox::bench::BareSession bare_session;
    pelmox::bench::BareClient& bare = bare_session.client();
    const std::string session = bare_session.session_path();
    const std::string& read_script = pelmox::bench::read_document_payload();

    // How long each single command after Set Timeouts took, by what it was.
    std::map<std::string, std::vector<double>> command_ms;
    auto timed_call = [&](const char* what, const char* method, const std::string& path, const std::string& payload) {
        const auto begun = Clock::now();
        (void)bare.call(method, path, payload);
        command_ms[what].push_back(std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
    };
    auto bare_page = [&](const std::string& url) {
        bare.call("POST", session + "/url", Json({{"url", url}}).dump());
        bare.call("POST", session + "/timeouts", R"({"implicit":2000})");
    };
    const std::map<std::string, std::function<void(const std::string&)>> variants = {
        {"1 bare: navigate + timeouts + source", [&](const std::string& url) {
             bare_page(url);
             timed_call("Get Page Source", "GET", session + "/source", "");
         }},
        {"2 bare, source by the session's script", [&](const std::string& url) {
             bare_page(url);
             timed_call("Execute Script: the session's read", "POST", session + "/execute/sync", read_script);
         }},
        {"3 bare + Get Current URL", [&](const std::string& url) {
             bare_page(url);
             timed_call("Get Current URL", "GET", session + "/url", "");
             (void)bare.call("GET", session + "/source");
         }},
        {"4 BrowserSession", [&](const std::string& url) {
             ours.navigate(url);
             ours.set_implicit_wait(2);
             (void)ours.get_page_source();
         }},
    };

    // Warm both browsers, then interleave the variants round by round so that drift on
    // this shared machine touches them alike; each round loads new addresses.
    for (int i = 0; i < 20; ++i)
        for (const auto& [name, run] : variants) run(site_base + "/p/" + std::to_string(i) + "?warm");
    command_ms.clear();
    std::map<std::string, std::vector<double>> per_page_ms;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& [name, run] : variants) {
            const auto begun = Clock::now();
            for (int page = 0; page < kPages; ++page)
                run(site_base + "/p/" + std::to_string(page) + "?round=" + std::to_string(round) + name.substr(0, 1));
            const std::chrono::duration<double, std::milli> spent = Clock::now() - begun;
            per_page_ms[name].push_back(spent.count() / kPages);
        }
    }

    const double base = median(per_page_ms.begin()->second);
    std::printf("%d local pages per round, %d rounds; median of rounds\n", kPages, kRounds);
    std::printf("%-40s %10s %10s %10s %8s\n", "variant", "ms/page", "min", "max", "x bare");
    for (const auto& [name, values] : per_page_ms)
        std::printf("%-40s %10.2f %10.2f %10.2f %8.3f\n", name.c_str(), median(values),
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                    median(values) / base);
    std::printf("\none command right after Set Timeouts, bare loop, median of all pages\n");
    for (const auto& [what, values] : command_ms) std::printf("%-40s %10.2f ms\n", what.c_str(), median(values));
    std::printf("bare loop connections opened: %ld\n", bare.connects());

    ours.close();
    site.stop();
    server.join();
}
