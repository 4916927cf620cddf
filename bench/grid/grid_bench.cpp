// grid_bench: one site scanned with a local chromedriver and through a Selenium Grid on
// the same machine, in one run; and two scans at once on a Grid with two slots. The
// scans are the real engine (probe, browser session, report into a temporary folder)
// on generated sites on loopback; the Grid is the Selenium server jar as a standalone
// Grid on loopback with Debian's chromedriver and Chromium. Rounds interleave the
// variants, and who goes first rotates, so that drift on a shared machine touches all
// alike. Pace is taken from the first page begun to the last (the browser's start and
// the report outside it); whole is from the scan's start to its report saved.
// Run it as an unprivileged user: Chromium keeps its sandbox.

#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/scan_engine.h"
#include "harness.h"
#include "report/spreadsheet_report.h"
#include "selenium_grid.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using pelmox::bench::Spread;
using pelmox::bench::spread_of;

constexpr int kPages = 200;
constexpr int kDefaultRounds = 3;

// Page n links to pages 3n+1..3n+3 (so every page is reached from page 0), back to page
// 0, out to another host, and through a script run at load to one more.
std::string site_page(int n)
{
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page " + std::to_string(n) +
                       "</title></head><body><h1>Page " + std::to_string(n) + "</h1><ul>";
    for (int k = 1; k <= 3; ++k) {
        const std::string target = std::to_string((3 * n + k) % kPages);
        html += "<li><a href=\"/p/" + target + "\">page " + target + "</a></li>";
    }
    html += "<li><a href=\"/p/0#top\">home</a></li><li><a href=\"http://elsewhere.example/from/" +
            std::to_string(n) + "\">elsewhere</a></li></ul><script>const a = document.createElement('a'); a.href = '/p/" +
            std::to_string((7 * n + 5) % kPages) + "'; document.body.appendChild(a);</script></body></html>";
    return html;
}

// A generated site on a loopback port, for the life of the object.
class Site {
public:
    Site()
    {
        server_.set_keep_alive_max_count(1'000'000);
        server_.Get(R"(/p/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Cache-Control", "no-store");
            response.set_content(site_page(std::stoi(request.matches[1].str())), "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Site(const Site&) = delete;
    Site& operator=(const Site&) = delete;
    ~Site()
    {
        server_.stop();
        thread_.join();
    }
    [[nodiscard]] std::string seed() const { return "http://127.0.0.1:" + std::to_string(port_) + "/p/0"; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

struct ScanTiming {
    std::vector<Clock::time_point> begun;  // when each URL's status line came
    Clock::time_point started, ended;
    bool saved = false;
    std::string failure;
};

class TimingObserver : public pelmox::ScanObserver {
public:
    explicit TimingObserver(ScanTiming& timing) : timing_(timing) {}
    void log_line(const std::string& line) override
    {
        if (line.size() > 2 && line[0] == '[' && line[1] >= '0' && line[1] <= '9') timing_.begun.push_back(Clock::now());
        if (line.rfind("[ERROR]", 0) == 0) timing_.failure = line;
    }
    void counters_changed(const std::string&, const pelmox::ScanCounts&) override {}
    void browser_failed(const std::string&, const std::string& message) override { timing_.failure = message; }
    void scan_ended(const pelmox::ScanEnd& end) override
    {
        timing_.ended = Clock::now();
        timing_.saved = end.outcome == pelmox::ScanEnd::Outcome::report_saved;
    }

private:
    ScanTiming& timing_;
};

// One scan of `site` by the engine, with the browser on `webdriver` (empty: local).
ScanTiming scan(const Site& site, const std::string& webdriver, const std::filesystem::path& report)
{
    ScanTiming timing;
    TimingObserver observer(timing);
    pelmox::ScanOptions options;
    options.report_path = report;
    options.webdriver_url = webdriver;
    pelmox::ScanEngine engine(observer, pelmox::write_workbook, options);
    timing.started = Clock::now();
    (void)engine.start_scan(site.seed());
    engine.crawl(site.seed());
    if (!timing.saved || timing.begun.size() != static_cast<std::size_t>(kPages) || !timing.failure.empty()) {
        std::fprintf(stderr, "a scan went wrong: %zu pages, %s\n", timing.begun.size(), timing.failure.c_str());
        std::exit(1);
    }
    return timing;
}

double ms_per_page(const ScanTiming& timing)
{
    return std::chrono::duration<double, std::milli>(timing.begun.back() - timing.begun.front()).count() /
           static_cast<double>(timing.begun.size() - 1);
}

double whole_s(const ScanTiming& timing) { return std::chrono::duration<double>(timing.ended - timing.started).count(); }

struct Figures {
    std::vector<double> ms_per_page;  // pace of one scan (for two at once: of both together)
    std::vector<double> urls_per_s;   // pages over the whole scan, browser start and report included
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;

    const pelmox::test::TempDir folder("grid-bench-");
    const std::filesystem::path& workdir = folder.path();

    Site site;
    Site other_site;
    pelmox::test::GridSettings settings;
    settings.max_sessions = 2;
    pelmox::test::SeleniumGrid grid(settings);
    std::printf("%d pages a site, %d rounds; Grid at %s with 2 slots\n", kPages, rounds, grid.url().c_str());

    const std::vector<std::string> names = {"local chromedriver", "through the Grid", "two at once on the Grid"};
    std::map<std::string, Figures> figures;
    std::vector<double> grid_over_local;
    for (int round = 0; round < rounds; ++round) {
        std::map<std::string, double> pace;
        for (std::size_t turn = 0; turn < names.size(); ++turn) {
            const std::string& name = names[(turn + static_cast<std::size_t>(round)) % names.size()];
            Figures& f = figures[name];
            if (name == "local chromedriver" || name == "through the Grid") {
                const ScanTiming t = scan(site, name == "local chromedriver" ? "" : grid.url(), workdir / "one.xlsx");
                pace[name] = ms_per_page(t);
                f.ms_per_page.push_back(ms_per_page(t));
                f.urls_per_s.push_back(kPages / whole_s(t));
                continue;
            }
            ScanTiming first, second;
            std::thread other([&] { second = scan(other_site, grid.url(), workdir / "two.xlsx"); });
            first = scan(site, grid.url(), workdir / "one.xlsx");
            other.join();
            // Both together: pages of both over the time in which pages were begun.
            const auto begun = std::min(first.begun.front(), second.begun.front());
            const auto last = std::max(first.begun.back(), second.begun.back());
            f.ms_per_page.push_back(std::chrono::duration<double, std::milli>(last - begun).count() /
                                    static_cast<double>(2 * kPages - 1));
            const auto started = std::min(first.started, second.started);
            const auto ended = std::max(first.ended, second.ended);
            f.urls_per_s.push_back(2 * kPages / std::chrono::duration<double>(ended - started).count());
        }
        grid_over_local.push_back(pace["through the Grid"] / pace["local chromedriver"]);
        std::printf("round %d: local %.2f ms/page, Grid %.2f ms/page\n", round + 1, pace["local chromedriver"],
                    pace["through the Grid"]);
    }

    std::printf("\n%-26s %9s %9s %9s %9s %12s\n", "variant", "ms/page", "min", "max", "URLs/s", "whole URLs/s");
    for (const std::string& name : names) {
        const Figures& f = figures[name];
        const Spread pace_spread = spread_of(f.ms_per_page);
        std::printf("%-26s %9.2f %9.2f %9.2f %9.1f %12.1f\n", name.c_str(), pace_spread.median, pace_spread.min,
                    pace_spread.max, 1000.0 / pace_spread.median, spread_of(f.urls_per_s).median);
    }
    const Spread ratio = spread_of(grid_over_local);
    std::printf("\nGrid over local, pace within the same round: median %.3f (min %.3f, max %.3f)\n", ratio.median,
                ratio.min, ratio.max);
    std::printf("two at once: ms/page and URLs/s count the pages of both scans together\n");
    return 0;
}
