// browser_bench: the browser session's cost per page on loopback pages, next to the bare
// keep-alive WebDriver loop of the same three commands (Navigate To, Set Timeouts, the
// read): once reading with Get Page Source, the baseline of the whole-scan goal, and once
// with the session's own Execute Script, the read the session sends. Every loop drives a
// Chromium of its own, and the loops take turns round by round. Run it as an
// unprivileged user: Chromium keeps its sandbox.

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bare_webdriver.h"
#include "browser/browser_session.h"
#include "harness.h"
#include "loopback_site.h"
#include "page_load.h"

namespace {

using pelmox::bench::Clock;
using pelmox::bench::SourceRead;
using pelmox::bench::Spread;

constexpr int kPages = 200;
constexpr int kRounds = 5;
constexpr int kWarmPages = 20;

struct Loop {
    std::string name;
    std::function<void(const std::string&)> page;
};

}  // namespace

int main()
{
    pelmox::bench::LoopbackSite site;
    site.server().Get(R"(/p/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        std::string html = "<html><head><title>page " + request.matches[1].str() + "</title></head><body>";
        for (int i = 0; i < 20; ++i) html += "<a href=\"/p/" + std::to_string(i) + "\">link " + std::to_string(i) + "</a>\n";
        response.set_content(html + "</body></html>", "text/html");
    });
    site.start();
    const std::string base = site.base_url();

    // The read command alone, timed in the bare loops, by what it was.
    std::map<std::string, std::vector<double>> read_ms;
    struct BareLoop {
        const char* name;
        const char* command;
        SourceRead read;
    };
    const BareLoop bare_loops[] = {
        {"bare: navigate + timeouts + Get Page Source", "Get Page Source", SourceRead::get_page_source},
        {"bare, source read by the session's script", "Execute Script: the session's script", SourceRead::read_script},
        {"bare, source read as the session reads it", "Runtime.evaluate: the session's read", SourceRead::session_read},
    };
    std::vector<std::unique_ptr<pelmox::bench::BareSession>> bare_browsers;
    std::vector<Loop> loops;
    for (const BareLoop& bare : bare_loops) {
        auto& browser = *bare_browsers.emplace_back(std::make_unique<pelmox::bench::BareSession>());
        loops.push_back({bare.name, [&browser, &read_ms, bare](const std::string& url) {
                             browser.open(url);
                             const auto begun = Clock::now();
                             (void)browser.read(bare.read);
                             read_ms[bare.command].push_back(pelmox::bench::ms_since(begun));
                         }});
    }
    pelmox::BrowserSession ours = pelmox::BrowserSession::start();
    loops.push_back({"BrowserSession", [&ours](const std::string& url) { (void)pelmox::test::load_page(ours, url); }});

    // Every browser warmed, then the rounds; each round loads new addresses.
    for (Loop& loop : loops)
        for (int i = 0; i < kWarmPages; ++i) loop.page(base + "/p/" + std::to_string(i) + "?warm");
    read_ms.clear();
    std::vector<std::vector<double>> per_page_ms(loops.size());
    pelmox::bench::take_turns(kRounds, loops.size(), [&](int round, std::size_t who) {
        const auto begun = Clock::now();
        for (int page = 0; page < kPages; ++page)
            loops[who].page(base + "/p/" + std::to_string(page) + "?round=" + std::to_string(round) + "&loop=" +
                            std::to_string(who));
        per_page_ms[who].push_back(pelmox::bench::ms_since(begun) / kPages);
    });

    const double bare = pelmox::bench::spread_of(per_page_ms[0]).median;
    std::printf("%d loopback pages a round, %d rounds taking turns; ms per page, median of rounds (min, max)\n",
                kPages, kRounds);
    std::printf("%-44s %9s %9s %9s %8s\n", "loop", "ms/page", "min", "max", "x bare");
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const Spread s = pelmox::bench::spread_of(per_page_ms[i]);
        std::printf("%-44s %9.2f %9.2f %9.2f %8.3f\n", loops[i].name.c_str(), s.median, s.min, s.max, s.median / bare);
    }
    std::printf("\nthe read alone, right after Set Timeouts, bare loops: median of all pages\n");
    for (const auto& [command, values] : read_ms)
        std::printf("%-44s %9.2f ms\n", command.c_str(), pelmox::bench::spread_of(values).median);
    long connects = 0;
    for (const auto& browser : bare_browsers) connects += browser->client().connects();
    std::printf("connections opened by the %zu bare loops: %ld\n", bare_browsers.size(), connects);

    ours.close();
}
