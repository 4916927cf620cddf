// browsers_bench: pages per second with 1, 2, 4 and 8 browsers for one scan, against the
// machine's own limit. Sites on loopback that hold each answer 300 ms before sending it,
// as a site across a network does: a generated site of light pages, and Debian's
// libeigen3-doc (pages heavy with scripts, its first pages only). Each site is scanned by
// the real engine (probe, browsers, report into a temporary folder) with N local
// browsers, and in the same run by N bare WebDriver loops at once over the same URLs
// (bench/common: the probe's bare HEAD, Navigate To, the read, gumbo's parse): what the
// machine itself allows N browsers. The light site also goes through a Selenium Grid on
// this machine, and once more with no hold at all, where the processors set the pace.
// Memory: the scanner's own (what this process's resident size grows by during the scan,
// the scan being the engine in it) and the browsers' (the proportional shares of every
// process of the chromedrivers' groups), the highest seen during a scan.
// Pages per second run from the moment every browser is running (the browsers of a scan
// start at once, and the walk begins with the first that is ready), as the bare loops'
// run once all their sessions are open; "whole/s" counts from the first page.
// Run it as an unprivileged user: Chromium keeps its sandbox.
//
//   browsers_bench [light|scripts|plain|grid|all]

#include <gumbo.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bare_webdriver.h"
#include "bench_sites.h"
#include "engine/scan_engine.h"
#include "harness.h"
#include "local_server.h"
#include "report/spreadsheet_report.h"
#include "selenium_grid.h"
#include "temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kLightPages = 80;
// With no hold a page takes tens of milliseconds: more of them, so that a scan lasts
// long enough to measure against the browsers' start and the machine's other work.
constexpr int kPlainPages = 400;
constexpr long kScriptPages = 48;
constexpr auto kHold = 300ms;
const std::vector<int> kBrowsers = {1, 2, 4, 8};

// The resident memory of a process, in KiB; 0 when it is gone.
long rss_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// A process's proportional share of memory (each shared page divided among the
// processes that map it), in KiB: the browsers' processes share most of their code and
// much of their memory, which a sum of resident sizes would count again for each. Its
// resident size where the share cannot be read.
long pss_kib(int pid)
{
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    return rss_kib(pid);
}

// The processes of this machine as (pid, parent, group).
struct Process {
    int pid, parent, group;
    std::string name;
};
std::vector<Process> processes()
{
    std::vector<Process> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        int parent = 0, group = 0;
        rest >> state >> parent >> group;
        all.push_back({std::stoi(name), parent, group, text.substr(open + 1, close - open - 1)});
    }
    return all;
}

// The highest memory of this process and of its browsers while it runs, sampled.
class MemoryWatch {
public:
    MemoryWatch() : thread_([this] { run(); }) {}
    ~MemoryWatch()
    {
        stop_ = true;
        thread_.join();
    }
    [[nodiscard]] double scanner_mib() const { return static_cast<double>(scanner_) / 1024.0; }
    [[nodiscard]] double browsers_mib() const { return static_cast<double>(browsers_) / 1024.0; }

private:
    void run()
    {
        const int self = ::getpid();
        // This process also holds the loopback sites and what earlier scans freed: the
        // scanner's part is what it grows by during the scan.
        const long before = rss_kib(self);
        while (!stop_) {
            scanner_ = std::max(scanner_.load(), rss_kib(self) - before);
            const std::vector<Process> all = processes();
            std::set<int> groups;
            for (const Process& p : all)
                if (p.parent == self && p.name == "chromedriver") groups.insert(p.group);
            long sum = 0;
            for (const Process& p : all)
                if (groups.count(p.group)) sum += pss_kib(p.pid);
            browsers_ = std::max(browsers_.load(), sum);
            std::this_thread::sleep_for(200ms);
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<long> scanner_{0};
    std::atomic<long> browsers_{0};
    std::thread thread_;
};

// Keeps the order of the pages recorded and when the walk's pages began and ended.
class Timing : public pelmox::ScanObserver {
public:
    void log_line(const std::string& line) override
    {
        if (line.size() > 2 && line[0] == '[' && (std::isdigit(static_cast<unsigned char>(line[1])) ||
                                                   line.rfind("[ERR] ", 0) == 0)) {
            std::lock_guard lock(mutex_);
            if (order.empty()) first = Clock::now();
            order.push_back(line.substr(line.find("] ") + 2));
        } else if (line.rfind("[BROWSERS] ", 0) == 0 && line.ends_with(" running")) {
            // Every browser has started: the pace of N browsers runs from here, as the
            // bare loops' does once all their sessions are open.
            std::lock_guard lock(mutex_);
            all_running = Clock::now();
            recorded_before = order.size();
        }
    }
    void counters_changed(const std::string&, const pelmox::ScanCounts&) override { last = Clock::now(); }
    void browser_failed(const std::string&, const std::string& message) override
    {
        std::fprintf(stderr, "the browser did not start: %s\n", message.c_str());
        std::exit(1);
    }
    void scan_ended(const pelmox::ScanEnd&) override {}

    std::mutex mutex_;
    std::vector<std::string> order;
    Clock::time_point first{}, last{};
    std::optional<Clock::time_point> all_running;  // with several browsers
    std::size_t recorded_before = 0;                // pages recorded before that
};

struct Figures {
    double pages_per_s = 0;  // once every browser runs
    double whole_per_s = 0;  // from the first page on, the other browsers' starts among the pages
    double scanner_mib = 0;
    double browsers_mib = 0;
    std::size_t pages = 0;
};

Figures scan(const std::string& start, int browsers, const std::string& webdriver, std::optional<long> max_urls,
             std::vector<std::string>* order = nullptr)
{
    const pelmox::test::TempDir folder("browsers-bench-");
    pelmox::ScanOptions options;
    options.report_path = folder.path() / "report.xlsx";
    options.browsers = browsers;
    options.webdriver_url = webdriver;
    if (max_urls) options.max_urls = *max_urls;
    Timing timing;
    Figures figures;
    {
        MemoryWatch memory;
        pelmox::ScanEngine engine(timing, pelmox::write_workbook, options);
        (void)engine.start_scan(start);
        engine.crawl(start);
        figures.scanner_mib = memory.scanner_mib();
        figures.browsers_mib = memory.browsers_mib();
    }
    figures.pages = timing.order.size();
    const double seconds = std::chrono::duration<double>(timing.last - timing.first).count();
    figures.whole_per_s = seconds > 0 ? static_cast<double>(figures.pages - 1) / seconds : 0;
    figures.pages_per_s = figures.whole_per_s;
    if (timing.all_running && timing.recorded_before > 0 && timing.recorded_before < figures.pages) {
        const double running = std::chrono::duration<double>(timing.last - *timing.all_running).count();
        if (running > 0) figures.pages_per_s = static_cast<double>(figures.pages - timing.recorded_before) / running;
    }
    if (order) *order = timing.order;
    return figures;
}

// `browsers` bare loops at once over `urls`, each taking the next URL not yet taken.
double bare_loops(const std::vector<std::string>& urls, int browsers)
{
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> loops;
    std::vector<Clock::time_point> ends(static_cast<std::size_t>(browsers));
    std::atomic<int> ready{0};
    Clock::time_point started{};
    std::mutex start_mutex;
    for (int b = 0; b < browsers; ++b) {
        loops.emplace_back([&, b] {
            pelmox::bench::BareSession session;
            {
                std::lock_guard lock(start_mutex);
                if (++ready == browsers) started = Clock::now();
            }
            while (ready < browsers) std::this_thread::sleep_for(1ms);
            for (std::size_t i = next++; i < urls.size(); i = next++) {
                (void)pelmox::bench::bare_head(urls[i]);
                const std::string source = session.page(urls[i], pelmox::bench::SourceRead::session_read);
                GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, source.data(), source.size());
                gumbo_destroy_output(&kGumboDefaultOptions, output);
            }
            ends[static_cast<std::size_t>(b)] = Clock::now();
        });
    }
    for (std::thread& loop : loops) loop.join();
    const Clock::time_point ended = *std::max_element(ends.begin(), ends.end());
    return static_cast<double>(urls.size() - 1) / std::chrono::duration<double>(ended - started).count();
}

// A figure for the table, or "-" where there is none.
std::string figure(bool known, double value, const char* format = "%.2f")
{
    if (!known) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void run_site(const char* title, const std::string& start, std::optional<long> max_urls, bool with_bare,
              const std::string& webdriver = "")
{
    std::printf("\n== %s%s\n", title, webdriver.empty() ? "" : " (through a Selenium Grid on this machine)");
    std::printf("%8s %8s %10s %9s %10s %12s %13s %12s %10s\n", "browsers", "pages", "pages/s", "x one", "bare/s",
                "scan/bare", "scanner +MiB", "browsers MiB", "whole/s");
    std::vector<std::string> order;
    double one = 0;
    for (const int browsers : kBrowsers) {
        const Figures f = scan(start, browsers, webdriver, max_urls, browsers == 1 ? &order : nullptr);
        if (browsers == 1) one = f.pages_per_s;
        const double bare = with_bare ? bare_loops(order, browsers) : 0;
        std::printf("%8d %8zu %10.2f %9.2f %10s %12s %13.0f %12s %10.2f\n", browsers, f.pages, f.pages_per_s,
                    f.pages_per_s / one, figure(with_bare, bare).c_str(), figure(with_bare, f.pages_per_s / bare).c_str(),
                    f.scanner_mib, figure(webdriver.empty(), f.browsers_mib, "%.0f").c_str(), f.whole_per_s);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    ::signal(SIGPIPE, SIG_IGN);
    const std::string which = argc > 1 ? argv[1] : "all";
    if (which != "light" && which != "scripts" && which != "plain" && which != "grid" && which != "all") {
        std::fprintf(stderr, "the site is light, scripts, plain, grid or all, not \"%s\"\n", which.c_str());
        return 2;
    }
    const bool all = which == "all";
    std::printf("each answer held %lld ms; %u processors\n", static_cast<long long>(kHold.count()),
                std::thread::hardware_concurrency());

    pelmox::test::LocalServer held("127.0.0.1", 128);
    pelmox::bench::serve_generated_site(held.server(), kLightPages, kHold);
    pelmox::bench::Folder eigen;
    if (all || which == "scripts") {
        if (!std::filesystem::exists(std::filesystem::path(pelmox::bench::kEigenDocs) / "index.html")) {
            std::fprintf(stderr, "%s/index.html is missing: install Debian's libeigen3-doc\n",
                         pelmox::bench::kEigenDocs);
            return 1;
        }
        eigen = pelmox::bench::read_folder(pelmox::bench::kEigenDocs);
        pelmox::bench::serve_folder(held.server(), "/eigen", eigen, kHold);
    }
    held.start();
    pelmox::test::LocalServer plain("127.0.0.1", 128);
    pelmox::bench::serve_generated_site(plain.server(), kPlainPages);
    plain.start();

    if (all || which == "light") run_site("light pages, 300 ms an answer", held.base_url() + "/p/0", {}, true);
    if (all || which == "scripts")
        run_site("pages heavy with scripts (libeigen3-doc), 300 ms an answer", held.base_url() + "/eigen/index.html",
                 kScriptPages, true);
    if (all || which == "plain") run_site("light pages, no hold: the processors set the pace", plain.base_url() + "/p/0", {}, true);
    if (all || which == "grid") {
        pelmox::test::GridSettings settings;
        settings.max_sessions = 8;
        pelmox::test::SeleniumGrid grid(settings);
        run_site("light pages, 300 ms an answer", held.base_url() + "/p/0", {}, false, grid.url());
    }
    return 0;
}
