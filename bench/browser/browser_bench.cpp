// browser_bench: the browser session's cost per page on loopback pages, next to bare
// keep-alive loops of the same three WebDriver commands written here with libcurl: one
// reading with Get Page Source, others reading with Execute Script (the session's script,
// also without a script timeout, or a bare `return 1`), and one sending a fourth command.
// Every loop drives a Chromium of its own. Run it as an unprivileged user: Chromium keeps
// its sandbox.

#include "bare_webdriver.h"
#include "browser_session.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPages = 200;
constexpr int kRounds = 5;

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

    // Each variant drives a Chromium of its own, so that how one variant has used its
    // browser cannot slow another.
    struct BareVariant {
        std::unique_ptr<pelmox::bench::BareSession> browser;
        std::string command;  // what the timed command is, as printed
        const char* method;
        std::string path;     // after the session's own path
        std::string payload;
        bool extra_source;    // Get Page Source follows the timed command
    };
    auto bare_variant = [](std::string command, const char* method, std::string path, std::string payload,
                           bool extra_source = false, const char* timeouts = nullptr) {
        auto browser = std::make_unique<pelmox::bench::BareSession>();
        if (timeouts) browser->client().call("POST", browser->session_path() + "/timeouts", timeouts);
        return BareVariant{std::move(browser), std::move(command), method, std::move(path), std::move(payload),
                           extra_source};
    };
    const std::string& read_script = pelmox::bench::read_document_payload();
    std::map<std::string, BareVariant> bare_variants;
    bare_variants.emplace("1 bare: navigate + timeouts + source",
                          bare_variant("Get Page Source", "GET", "/source", ""));
    bare_variants.emplace("2 bare, source by the session's script",
                          bare_variant("Execute Script: the session's read", "POST", "/execute/sync", read_script));
    bare_variants.emplace("3 bare, the read with no script timeout",
                          bare_variant("Execute Script: the read, no script timeout", "POST", "/execute/sync",
                                       read_script, false, R"({"script":null})"));
    bare_variants.emplace("4 bare, return 1 instead of the source",
                          bare_variant("Execute Script: return 1", "POST", "/execute/sync",
                                       R"({"script":"return 1;","args":[]})"));
    bare_variants.emplace("5 bare + Get Current URL",
                          bare_variant("Get Current URL", "GET", "/url", "", true));
    pelmox::BrowserSession ours = pelmox::BrowserSession::start();

    // How long each single command after Set Timeouts took, by what it was.
    std::map<std::string, std::vector<double>> command_ms;
    // In the order of their names; the first round runs them so, later ones rotate.
    std::vector<std::pair<std::string, std::function<void(const std::string&)>>> variants;
    for (auto& [name, v] : bare_variants) {
        variants.emplace_back(name, [&command_ms, &variant = v](const std::string& url) {
            variant.browser->open(url);
            pelmox::bench::BareClient& client = variant.browser->client();
            const std::string& session = variant.browser->session_path();
            const auto begun = Clock::now();
            (void)client.call(variant.method, session + variant.path, variant.payload);
            command_ms[variant.command].push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - begun).count());
            if (variant.extra_source) (void)client.call("GET", session + "/source");
        });
    }
    variants.emplace_back("6 BrowserSession", [&ours](const std::string& url) {
        ours.navigate(url);
        ours.set_implicit_wait(2);
        (void)ours.get_page_source();
    });

    // Warm every browser, then interleave the variants round by round, rotating who goes
    // first, so that drift on this shared machine touches them alike; each round loads
    // new addresses.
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
        std::rotate(variants.begin(), variants.begin() + 1, variants.end());
    }

    const double base = median(per_page_ms.begin()->second);
    std::printf("%d local pages per round, %d rounds; median of rounds\n", kPages, kRounds);
    std::printf("%-40s %10s %10s %10s %8s\n", "variant", "ms/page", "min", "max", "x bare");
    for (const auto& [name, values] : per_page_ms)
        std::printf("%-40s %10.2f %10.2f %10.2f %8.3f\n", name.c_str(), median(values),
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                    median(values) / base);
    std::printf("\none command right after Set Timeouts, bare loop, median of all pages\n");
    for (const auto& [what, values] : command_ms) std::printf("%-44s %8.2f ms\n", what.c_str(), median(values));
    long connects = 0;
    for (const auto& [name, variant] : bare_variants) connects += variant.browser->client().connects();
    std::printf("connections opened by the %zu bare loops: %ld\n", bare_variants.size(), connects);

    ours.close();
    site.stop();
    server.join();
}
