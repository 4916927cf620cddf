// anchors_bench: what --check-anchors costs a page. Two scans of the same site by the
// engine (the real probe, the real Chromium, the real report), one with --check-anchors
// and one without, run together taking turns page by page (page_turns.h), each on a
// loopback site of its own; who goes first changes round by round. On the generated site
// of light pages (500 pages, no fragments: what the option costs a page whatever its
// links, its names harvested and its journal kept) and on Debian's libeigen3-doc (its
// first 300 URLs: Doxygen pages of 300-350 KB with about 1,100 links each, many of them
// to fragments, and hundreds of ids a page), served from its folder.
//
// Per round, the ratio of the mean ms per page with the option over without, and of the
// median pages; printed over the rounds: the median (min, max) and the mean with its 95 %
// interval, then every round's ratio so that runs can be pooled. The broken anchors that
// the scan found are printed too, to show that the check ran.
// Run it as an unprivileged user: Chromium keeps its sandbox.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_sites.h"
#include "engine/scan_engine.h"
#include "harness.h"
#include "loopback_site.h"
#include "page_turns.h"
#include "report/spreadsheet_report.h"
#include "temp_dir.h"

namespace {

using pelmox::bench::Spread;

constexpr int kGeneratedPages = 500;
constexpr long long kEigenUrls = 300;
constexpr std::chrono::milliseconds kSettle{25};

// Keeps the end of the scan; the log is not shown.
class QuietObserver : public pelmox::ScanObserver {
public:
    void log_line(const std::string&) override {}
    void counters_changed(const std::string&, const pelmox::ScanCounts&) override {}
    void browser_failed(const std::string& title, const std::string& message) override
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        std::exit(1);
    }
    void scan_ended(const pelmox::ScanEnd& end) override { end_ = end; }
    pelmox::ScanEnd end_;
};

struct Interval {
    double mean, low, high;
};

Interval mean_interval(const std::vector<double>& values)
{
    const double n = static_cast<double>(values.size());
    double sum = 0;
    for (double v : values) sum += v;
    const double mean = sum / n;
    if (values.size() < 2) return {mean, mean, mean};
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    const double half = 1.96 * std::sqrt(squares / (n - 1) / n);
    return {mean, mean - half, mean + half};
}

double mean_of(const std::vector<double>& values) { return mean_interval(values).mean; }

// A site to scan: how it is served, where the scan starts, and its options.
struct Site {
    std::string title;
    std::string start_path;
    std::function<void(httplib::Server&)> serve;
    std::optional<long long> max_urls;
};

// One scan with and one without the option, together, page by page. Gives the timed
// pages of each (with first), and the broken anchors the checking scan found.
struct Turn {
    std::vector<double> with, without;
    std::size_t broken_anchors = 0;
};

Turn scan_in_turns(const Site& site, bool checking_first, const std::filesystem::path& workdir)
{
    pelmox::bench::PageTurns turns(kSettle);
    std::array<pelmox::bench::LoopbackSite, 2> servers;
    for (int who = 0; who < 2; ++who) {
        httplib::Server& server = servers.at(static_cast<std::size_t>(who)).server();
        site.serve(server);
        // Every visited URL gets the probe's HEAD, and nothing else sends one.
        server.set_pre_routing_handler([&turns, who](const httplib::Request& request, httplib::Response&) {
            if (request.method == "HEAD") turns.probe(who);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        servers.at(static_cast<std::size_t>(who)).start();
    }
    std::array<QuietObserver, 2> observers;
    std::array<std::thread, 2> scans;
    for (int who = 0; who < 2; ++who) {
        const auto at = static_cast<std::size_t>(who);
        const bool checking = (who == 0) == checking_first;
        scans.at(at) = std::thread([&, who, at, checking] {
            pelmox::ScanOptions options;
            options.report_path = workdir / ("turn-" + std::to_string(who) + ".xlsx");
            options.check_anchors = checking;
            options.max_urls = site.max_urls;
            pelmox::ScanEngine engine(observers.at(at), pelmox::write_workbook, options);
            const std::string seed = servers.at(at).base_url() + site.start_path;
            (void)engine.start_scan(seed);
            engine.crawl(seed);
            turns.ended(who);
        });
    }
    for (std::thread& scan : scans) scan.join();
    const int checker = checking_first ? 0 : 1;
    Turn turn{turns.page_ms(checker), turns.page_ms(1 - checker)};
    turn.broken_anchors = observers.at(static_cast<std::size_t>(checker)).end_.checks.broken_anchors.value_or(0);
    return turn;
}

void run_site(const Site& site, int rounds, const std::filesystem::path& workdir)
{
    std::vector<double> with_ms, without_ms, by_mean, by_median;
    std::size_t timed = 0, broken = 0;
    for (int round = 0; round < rounds; ++round) {
        const Turn turn = scan_in_turns(site, round % 2 == 0, workdir);
        if (turn.with.empty() || turn.without.empty()) {
            std::fprintf(stderr, "%s: a scan timed no page\n", site.title.c_str());
            std::exit(1);
        }
        // On a real site a request that timed out in one scan on a loaded machine (a
        // probe asked again by GET) changes its count of probes: told, and timed all the same.
        if (turn.with.size() != turn.without.size())
            std::printf("note: round %d: the scans timed %zu and %zu pages\n", round + 1, turn.with.size(),
                        turn.without.size());
        timed = turn.with.size();
        broken = turn.broken_anchors;
        with_ms.push_back(mean_of(turn.with));
        without_ms.push_back(mean_of(turn.without));
        by_mean.push_back(with_ms.back() / without_ms.back());
        by_median.push_back(pelmox::bench::spread_of(turn.with).median / pelmox::bench::spread_of(turn.without).median);
    }
    std::printf("%s\ntwo scans at once taking turns page by page (%lld ms between), %d rounds, who goes first\n"
                "changing; %zu timed pages a scan; %zu broken anchors found\n",
                site.title.c_str(), static_cast<long long>(kSettle.count()), rounds, timed, broken);
    std::printf("ms per page, median of rounds: without %.2f, with --check-anchors %.2f\n",
                pelmox::bench::spread_of(without_ms).median, pelmox::bench::spread_of(with_ms).median);
    const auto print = [](const char* what, const std::vector<double>& ratios) {
        const Spread s = pelmox::bench::spread_of(ratios);
        const Interval mean = mean_interval(ratios);
        std::printf("  %-50s %7.3f (%.3f, %.3f)   mean %.3f (%.3f-%.3f)\n", what, s.median, s.min, s.max, mean.mean,
                    mean.low, mean.high);
    };
    std::printf("with over without, per round: median (min, max), mean (95%% interval)\n");
    print("by mean ms per page", by_mean);
    print("by the median page", by_median);
    std::printf("  by mean ms per page, round by round:");
    for (double ratio : by_mean) std::printf(" %.4f", ratio);
    std::printf("\n\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // An optional first argument sets the rounds; a second, "generated" or "eigen", one site.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
    const std::string which = argc > 2 ? argv[2] : "";
    if (!which.empty() && which != "generated" && which != "eigen") {
        std::fprintf(stderr, "the second argument is \"generated\", \"eigen\" or nothing, not \"%s\"\n", argv[2]);
        return 2;
    }
    const std::filesystem::path eigen = pelmox::bench::kEigenDocs;
    if (which != "generated" && !std::filesystem::is_regular_file(eigen / "index.html")) {
        std::fprintf(stderr, "%s/index.html is missing: install Debian's libeigen3-doc\n", eigen.c_str());
        return 1;
    }
    const pelmox::test::TempDir workdir;
    if (which != "eigen")
        run_site({"generated site: 500 small pages",
                  "/p/0",
                  [](httplib::Server& server) { pelmox::bench::serve_generated_site(server, kGeneratedPages); },
                  std::nullopt},
                 rounds, workdir.path());
    if (which != "generated") {
        const pelmox::bench::Folder docs = pelmox::bench::read_folder(eigen);
        run_site({"libeigen3-doc: its first 300 URLs, Doxygen pages, many of 300-350 KB with ~1,100 links",
                  "/eigen/index.html",
                  [&docs](httplib::Server& server) { pelmox::bench::serve_folder(server, "/eigen", docs); },
                  kEigenUrls},
                 rounds, workdir.path());
    }
    return 0;
}
