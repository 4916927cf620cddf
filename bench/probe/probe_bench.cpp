// probe_bench: the status probe against a loopback server and, in the same run, the
// probe's bare HEAD (a fresh libcurl handle with the same options, and nothing around
// it), the two taking turns: the probe should cost little beyond the request itself.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bare_webdriver.h"
#include "harness.h"
#include "loopback_site.h"
#include "probe/status_probe.h"

namespace {

using pelmox::bench::Clock;
using pelmox::bench::Spread;

constexpr int kRuns = 1000;
constexpr int kWarmUp = 50;
constexpr double kGoal = 1.2;

}  // namespace

int main()
{
    pelmox::bench::LoopbackSite site;
    site.server().Get("/", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    site.start();
    const std::string url = site.base_url() + "/";

    const auto probe = [&] { return pelmox::probe_status(url) == pelmox::StatusValue(200); };
    const auto bare = [&] { return pelmox::bench::bare_head(url) == 200; };
    std::vector<double> us[2];
    auto run = [&](int round, std::size_t who) {
        const auto start = Clock::now();
        if (!(who == 0 ? probe() : bare())) {
            std::fprintf(stderr, "a request did not get 200\n");
            std::exit(1);
        }
        if (round >= kWarmUp) us[who].push_back(pelmox::bench::ms_since(start) * 1000.0);
    };
    pelmox::bench::take_turns(kWarmUp + kRuns, 2, run);

    const Spread p = pelmox::bench::spread_of(us[0]);
    const Spread b = pelmox::bench::spread_of(us[1]);
    std::printf("status probe against %s, %d runs each, taking turns\n\n", url.c_str(), kRuns);
    std::printf("%-28s %10s %10s %10s\n", "what", "median us", "p10 us", "p90 us");
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "probe_status (HEAD)", p.median, p.p10, p.p90);
    std::printf("%-28s %10.1f %10.1f %10.1f\n", "bare HEAD, the probe's options", b.median, b.p10, b.p90);
    const double ratio = p.median / b.median;
    std::printf("\nmedian probe / median bare: %.3f (goal <= %.1f): %s\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "MISSED");
    return 0;
}
