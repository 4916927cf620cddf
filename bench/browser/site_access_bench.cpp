// site_access_bench: what the site's headers and cookies cost a page in the browser. Two
// sessions take turns on the same loopback pages, each with five images of the site
// beside its links: the plain session, and one with a header and cookies, whose
// extension's rules every request of the page goes through. Also the time a session
// takes to start, with and without setting the rules. Run it as an unprivileged user:
// Chromium keeps its sandbox.

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser_session.h"
#include "credentials/site_access.h"
#include "harness.h"
#include "loopback_site.h"
#include "page_load.h"

namespace {

using pelmox::bench::Clock;
using pelmox::bench::Spread;

// With kRounds at 5, each session loads 1000 timed pages, after its 20 warm-up pages.
constexpr int kPages = 200;
constexpr int kRounds = 5;
constexpr int kWarmPages = 20;
constexpr int kStarts = 5;

}  // namespace

int main()
{
    pelmox::bench::LoopbackSite site;
    site.server().Get(R"(/p/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        std::string html = "<html><head><title>page " + request.matches[1].str() + "</title></head><body>";
        for (int i = 0; i < 20; ++i) html += "<a href=\"/p/" + std::to_string(i) + "\">link " + std::to_string(i) + "</a>\n";
        // The links are only markup, but the browser fetches each image, so a page load costs six
        // requests: the page and its five images.
        for (int i = 0; i < 5; ++i) html += "<img src=\"/i/" + std::to_string(i) + ".png\">\n";
        response.set_content(html + "</body></html>", "text/html");
    });
    site.server().Get(R"(/i/(\d+)\.png)", [](const httplib::Request&, httplib::Response& response) {
        // The same five image addresses appear on every page. Without no-store the browser could
        // answer them from its cache after the first page, and the cost per request would drop out
        // of the measurement.
        response.set_header("Cache-Control", "no-store");
        response.set_content("", "image/png");
    });
    site.start();
    const std::string base = site.base_url();

    pelmox::SiteAccess access;
    access.headers = {{"Authorization", "Basic YmVuY2g6YmVuY2g="}};
    access.cookie_file = "bench-cookies.txt";
    // The paths differ so that requests need different cookies: by the usual path matching, a page
    // under /p gets sid and pages, while an image under /i gets sid and images.
    access.cookies = {{"127.0.0.1", false, "/", false, 0, "sid", "abc"},
                      {"127.0.0.1", false, "/p", false, 0, "pages", "1"},
                      {"127.0.0.1", false, "/i", false, 0, "images", "1"}};
    const auto credentials = std::make_shared<const pelmox::SiteCredentials>(access, base + "/", std::time(nullptr));

    // The starts, alternating.
    std::vector<double> start_plain_ms, start_access_ms;
    // Each pass times one plain start and one with credentials, so a slow spell of the machine
    // tends to fall on both kinds instead of skewing one.
    for (int i = 0; i < kStarts; ++i) {
        for (const bool with_access : {false, true}) {
            const auto begun = Clock::now();
            pelmox::BrowserSession session =
                with_access ? pelmox::BrowserSession::start({}, credentials) : pelmox::BrowserSession::start();
            (with_access ? start_access_ms : start_plain_ms).push_back(pelmox::bench::ms_since(begun));
            // Closed after the time has been taken, so shutdown is not counted, and before the
            // next start, so the timed starts don't overlap.
            session.close();
        }
    }

    std::vector<pelmox::BrowserSession> sessions;
    // The order matters: index 0 must be the plain session, since names follows the same order and
    // the ratio column divides by per_page_ms[0].
    sessions.push_back(pelmox::BrowserSession::start());
    sessions.push_back(pelmox::BrowserSession::start({}, credentials));
    const char* names[] = {"plain session", "with a header and 3 cookies"};
    // Untimed loads, so that first-use costs stay out of the rounds. The "?warm" query keeps these
    // addresses apart from the timed ones.
    for (pelmox::BrowserSession& session : sessions)
        for (int i = 0; i < kWarmPages; ++i) (void)pelmox::test::load_page(session, base + "/p/" + std::to_string(i) + "?warm");
    std::vector<std::vector<double>> per_page_ms(sessions.size());
    pelmox::bench::take_turns(kRounds, sessions.size(), [&](int round, std::size_t who) {
        const auto begun = Clock::now();
        // Round and session number in the query make each timed address new, so no page is a
        // repeat visit; the server's pattern matches the path alone and serves the same content.
        for (int page = 0; page < kPages; ++page)
            (void)pelmox::test::load_page(sessions[who], base + "/p/" + std::to_string(page) + "?round=" +
                                                             std::to_string(round) + "&who=" + std::to_string(who));
        // Stores one average per round, five per session in the end. A single 400 ms stall
        // therefore adds only 2 ms to its round's figure, and the median over the rounds dampens
        // it further.
        per_page_ms[who].push_back(pelmox::bench::ms_since(begun) / kPages);
    });

    std::printf("%d loopback pages of 20 links and 5 images a round, %d rounds taking turns; ms per page, median of "
                "rounds (min, max)\n",
                kPages, kRounds);
    std::printf("%-30s %9s %9s %9s %8s\n", "session", "ms/page", "min", "max", "x plain");
    const double plain = pelmox::bench::spread_of(per_page_ms[0]).median;
    // The last column is this session's median over the plain one's: 12 ms against 10 ms prints
    // 1.200, and the plain row itself prints 1.000.
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        const Spread s = pelmox::bench::spread_of(per_page_ms[i]);
        std::printf("%-30s %9.2f %9.2f %9.2f %8.3f\n", names[i], s.median, s.min, s.max, s.median / plain);
    }
    const Spread plain_start = pelmox::bench::spread_of(start_plain_ms);
    const Spread access_start = pelmox::bench::spread_of(start_access_ms);
    std::printf("\nsession start, median of %d (min, max): plain %.0f ms (%.0f, %.0f), with the rules set %.0f ms "
                "(%.0f, %.0f)\n",
                kStarts, plain_start.median, plain_start.min, plain_start.max, access_start.median, access_start.min,
                access_start.max);
    for (pelmox::BrowserSession& session : sessions) session.close();
}
