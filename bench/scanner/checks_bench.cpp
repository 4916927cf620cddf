// checks_bench: what a page check costs a page. Two scans of the same site by the engine
// (the real probe, the real Chromium, the real report), one with the check's option and
// one without, run together taking turns page by page (page_turns.h), each on a loopback
// site of its own; who goes first changes round by round. On the generated site of light
// pages (500 pages, no fragments, three subresources a page at most) and on Debian's
// libeigen3-doc (its first 300 URLs: Doxygen pages of 300-350 KB with about 1,100 links
// and some 30 subresources each, many links to fragments, hundreds of ids a page),
// served from its folder.
//
//     checks_bench [anchors|resources|soft-404|all] [rounds] [generated|eigen]
//
// For soft-404 both sites answer an unknown address with a not-found page and 200, so
// that every page of the checking scan is compared with it; its one address asked before
// the first page is a timed page of that scan only, so the figure is the ratio of the
// scans' summed page times (the site's pages, and that one more), not of their means.
//
// Per round, that ratio and the ratio of the median pages; printed over the rounds: the
// median (min, max) and the mean with its 95 % interval, then every round's ratio so that
// runs can be pooled. What the check found is printed too, to show that it ran.
// Run it as an unprivileged user: Chromium keeps its sandbox.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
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

// A check to measure: its option, set on the scan that checks, and what that scan found.
struct Check {
    std::string name;    // as the first argument gives it
    std::string option;  // as the command line spells it
    std::function<void(pelmox::ScanOptions&)> turn_on;
    std::function<std::size_t(const pelmox::ScanEnd&)> found;
    std::string found_what;
    bool soft_404_site = false;  // unknown addresses answer 200 with a not-found page
};

const std::array<Check, 3>& checks()
{
    static const std::array<Check, 3> all{{
        {"anchors", "--check-anchors", [](pelmox::ScanOptions& o) { o.check_anchors = true; },
         [](const pelmox::ScanEnd& e) { return e.checks.broken_anchors.value_or(0); }, "broken anchors", false},
        {"resources", "--check-resources", [](pelmox::ScanOptions& o) { o.check_resources = true; },
         [](const pelmox::ScanEnd& e) { return e.checks.broken_resources.value_or(0) + e.checks.mixed_content.value_or(0); },
         "failed resources", false},
        {"soft-404", "--detect-soft-404", [](pelmox::ScanOptions& o) { o.detect_soft_404 = true; },
         [](const pelmox::ScanEnd& e) { return e.checks.soft_404s.value_or(0); }, "soft 404s", true},
    }};
    return all;
}

constexpr const char* kNotFoundPage =
    "<!doctype html><html><head><title>Not found</title></head><body><h1>Nothing here</h1>"
    "<p>The page you asked for is not on this site. Try the <a href=\"/\">home page</a>.</p></body></html>";

// Keeps the end of the scan and the soft-404 check's answer (its second line, after the
// one that asks); the rest of the log is not shown.
class QuietObserver : public pelmox::ScanObserver {
public:
    void log_line(const std::string& line) override
    {
        if (line.starts_with("[SOFT 404] ") && ++soft_404_lines_ == 2) soft_404_line_ = line;
    }
    void counters_changed(const std::string&, const pelmox::ScanCounts&) override {}
    void browser_failed(const std::string& title, const std::string& message) override
    {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
        std::exit(1);
    }
    void scan_ended(const pelmox::ScanEnd& end) override { end_ = end; }
    pelmox::ScanEnd end_;
    std::string soft_404_line_;
    int soft_404_lines_ = 0;
};

double sum_of(const std::vector<double>& values) { return std::accumulate(values.begin(), values.end(), 0.0); }

// A site to scan: how it is served, where the scan starts, and its options.
struct Site {
    std::string title;
    std::string start_path;
    std::function<void(httplib::Server&)> serve;
    std::optional<long long> max_urls;
};

// One scan with and one without the option, together, page by page. Gives the timed
// pages of each, and what the checking scan found.
struct Turn {
    std::vector<double> with, without;
    std::size_t found = 0;
    std::string soft_404_line;
};

Turn scan_in_turns(const Check& check, const Site& site, bool checking_first, const std::filesystem::path& workdir)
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
        if (check.soft_404_site)
            server.set_error_handler(httplib::Server::HandlerWithResponse(
                [](const httplib::Request&, httplib::Response& response) {
                if (response.status != 404) return httplib::Server::HandlerResponse::Unhandled;
                response.status = 200;
                response.set_content(kNotFoundPage, "text/html");
                return httplib::Server::HandlerResponse::Handled;
            }));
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
            if (checking) check.turn_on(options);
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
    const QuietObserver& checking_observer = observers.at(static_cast<std::size_t>(checker));
    return {turns.page_ms(checker), turns.page_ms(1 - checker), check.found(checking_observer.end_),
            checking_observer.soft_404_line_};
}

void run_site(const Check& check, const Site& site, int rounds, const std::filesystem::path& workdir)
{
    std::vector<double> with_ms, without_ms, by_sum, by_median;
    std::size_t timed = 0, found = 0;
    std::string soft_404_line;
    for (int round = 0; round < rounds; ++round) {
        const Turn turn = scan_in_turns(check, site, round % 2 == 0, workdir);
        if (turn.with.empty() || turn.without.empty()) {
            std::fprintf(stderr, "%s: a scan timed no page\n", site.title.c_str());
            std::exit(1);
        }
        // The soft-404 check's one address is a timed page of the checking scan; on a real
        // site a request that timed out in one scan on a loaded machine (a probe asked
        // again by GET) changes its count of probes too: told, and timed all the same.
        const std::size_t extra = check.soft_404_site ? 1 : 0;
        if (turn.with.size() != turn.without.size() + extra)
            std::printf("note: round %d: the scans timed %zu and %zu pages\n", round + 1, turn.with.size(),
                        turn.without.size());
        timed = turn.without.size();
        found = turn.found;
        soft_404_line = turn.soft_404_line;
        const auto pages = static_cast<double>(turn.without.size());
        with_ms.push_back(sum_of(turn.with) / pages);
        without_ms.push_back(sum_of(turn.without) / pages);
        by_sum.push_back(with_ms.back() / without_ms.back());
        by_median.push_back(pelmox::bench::spread_of(turn.with).median / pelmox::bench::spread_of(turn.without).median);
    }
    std::printf("%s: %s\ntwo scans at once taking turns page by page (%lld ms between), %d rounds, who goes first\n"
                "changing; %zu timed pages a scan; %zu %s found\n",
                check.option.c_str(), site.title.c_str(), static_cast<long long>(kSettle.count()), rounds, timed,
                found, check.found_what.c_str());
    if (!soft_404_line.empty()) std::printf("%s\n", soft_404_line.c_str());
    std::printf("ms per page, median of rounds: without %.2f, with %s %.2f\n",
                pelmox::bench::spread_of(without_ms).median, check.option.c_str(),
                pelmox::bench::spread_of(with_ms).median);
    const auto print = [](const char* what, const std::vector<double>& ratios) {
        const Spread s = pelmox::bench::spread_of(ratios);
        const pelmox::bench::Interval mean = pelmox::bench::mean_interval(ratios);
        std::printf("  %-50s %7.3f (%.3f, %.3f)   mean %.3f (%.3f-%.3f)\n", what, s.median, s.min, s.max, mean.mean,
                    mean.low, mean.high);
    };
    std::printf("with over without, per round: median (min, max), mean (95%% interval)\n");
    print("by the time of the site's pages", by_sum);
    print("by the median page", by_median);
    std::printf("  by the time of the site's pages, round by round:");
    for (double ratio : by_sum) std::printf(" %.4f", ratio);
    std::printf("\n\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string name = argc > 1 ? argv[1] : "all";
    std::vector<const Check*> chosen;
    for (const Check& check : checks())
        if (name == "all" || name == check.name) chosen.push_back(&check);
    if (chosen.empty()) {
        std::fprintf(stderr, "usage: checks_bench [anchors|resources|soft-404|all] [rounds] [generated|eigen]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 4;
    const std::string which = argc > 3 ? argv[3] : "";
    if (!which.empty() && which != "generated" && which != "eigen") {
        std::fprintf(stderr, "the third argument is \"generated\", \"eigen\" or nothing, not \"%s\"\n", argv[3]);
        return 2;
    }
    const std::filesystem::path eigen = pelmox::bench::kEigenDocs;
    if (which != "generated" && !std::filesystem::is_regular_file(eigen / "index.html")) {
        std::fprintf(stderr, "%s/index.html is missing: install Debian's libeigen3-doc\n", eigen.c_str());
        return 1;
    }
    const pelmox::test::TempDir workdir;
    const pelmox::bench::Folder docs = which != "generated" ? pelmox::bench::read_folder(eigen) : pelmox::bench::Folder{};
    for (const Check* check : chosen) {
        if (which != "eigen")
            run_site(*check,
                     {"generated site: 500 small pages",
                      "/p/0",
                      [](httplib::Server& server) { pelmox::bench::serve_generated_site(server, kGeneratedPages); },
                      std::nullopt},
                     rounds, workdir.path());
        if (which != "generated")
            run_site(*check,
                     {"libeigen3-doc: its first 300 URLs, Doxygen pages, many of 300-350 KB with ~1,100 links",
                      "/eigen/index.html",
                      [&docs](httplib::Server& server) { pelmox::bench::serve_folder(server, "/eigen", docs); },
                      kEigenUrls},
                     rounds, workdir.path());
    }
    return 0;
}
