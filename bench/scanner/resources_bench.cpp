// What --check-resources costs a page: whole scans by the engine, with the option and
// without, taking turns, on the light generated site and the heavy libeigen3-doc one.
// Each scan's time per page runs from its first page begun to its last (browser start
// and report outside it); the ratio of each round's pair is the figure, since whole
// scans move by 10-20 % from round to round on a shared machine.
//
//     resources_bench [rounds] [generated|eigen|both]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench_sites.h"
#include "engine/scan_engine.h"
#include "harness.h"
#include "loopback_site.h"
#include "temp_dir.h"

namespace {

using pelmox::bench::Clock;

// Keeps when each page's status line came.
class TimingObserver : public pelmox::ScanObserver {
public:
    void log_line(const std::string& line) override
    {
        std::lock_guard lock(mutex_);
        if (line.size() > 1 && line[0] == '[' && line[1] >= '0' && line[1] <= '9') begun.push_back(Clock::now());
        if (line.starts_with("[RESOURCE ")) ++resources;
    }
    void counters_changed(const std::string&, const pelmox::ScanCounts&) override {}
    void browser_failed(const std::string&, const std::string& message) override
    {
        std::fprintf(stderr, "the browser did not start: %s\n", message.c_str());
        std::exit(1);
    }
    void scan_ended(const pelmox::ScanEnd&) override {}

    std::mutex mutex_;
    std::vector<Clock::time_point> begun;
    std::size_t resources = 0;
};

struct Scan {
    double ms_per_page = 0;
    std::size_t pages = 0;
    std::size_t resources = 0;
};

// The heavy site's first pages only: its whole 1,335 would take a quarter of an hour a
// scan, and a page's cost is what is compared.
constexpr long long kEigenPages = 100;

Scan scan(const std::string& seed, bool check_resources, const std::filesystem::path& report,
          std::optional<long long> max_urls)
{
    TimingObserver observer;
    pelmox::ScanOptions options;
    options.report_path = report;
    options.check_resources = check_resources;
    options.max_urls = max_urls;
    pelmox::ScanEngine engine(observer, [](const pelmox::ScanFindings&, const std::filesystem::path&) {}, options);
    if (!engine.start_scan(seed)) std::exit(1);
    engine.crawl(seed);
    Scan result{0, observer.begun.size(), observer.resources};
    if (observer.begun.size() > 1)
        result.ms_per_page = std::chrono::duration<double, std::milli>(observer.begun.back() - observer.begun.front())
                                 .count() / static_cast<double>(observer.begun.size() - 1);
    return result;
}

void run_site(const char* title, const std::string& seed, int rounds, const std::filesystem::path& folder,
              std::optional<long long> max_urls = std::nullopt)
{
    std::vector<double> without, with, ratio;
    std::size_t pages = 0, resources = 0;
    pelmox::bench::take_turns(rounds, 2, [&](int, std::size_t contender) {
        const Scan s = scan(seed, contender == 1, folder / "r.xlsx", max_urls);
        pages = s.pages;
        (contender == 1 ? with : without).push_back(s.ms_per_page);
        if (contender == 1) resources = s.resources;
    });
    for (std::size_t i = 0; i < with.size(); ++i) ratio.push_back(with[i] / without[i]);
    const auto a = pelmox::bench::spread_of(without), b = pelmox::bench::spread_of(with),
               r = pelmox::bench::spread_of(ratio);
    std::printf("%s: %zu pages, %zu resource rows with the option\n", title, pages, resources);
    std::printf("  without --check-resources  %8.2f ms/page (min %.2f, max %.2f)\n", a.median, a.min, a.max);
    std::printf("  with --check-resources     %8.2f ms/page (min %.2f, max %.2f)\n", b.median, b.min, b.max);
    std::printf("  with over without, paired  %8.3fx median (min %.3fx, max %.3fx); by medians %.3fx\n\n", r.median,
                r.min, r.max, b.median / a.median);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string which = argc > 2 ? argv[2] : "both";
    if (which != "generated" && which != "eigen" && which != "both") {
        std::fprintf(stderr, "the site is \"generated\", \"eigen\" or \"both\", not \"%s\"\n", which.c_str());
        return 2;
    }
    const bool eigen = which != "generated";
    if (eigen && !std::filesystem::is_regular_file(std::filesystem::path(pelmox::bench::kEigenDocs) / "index.html")) {
        std::fprintf(stderr, "%s/index.html is missing: install Debian's libeigen3-doc\n", pelmox::bench::kEigenDocs);
        return 1;
    }
    pelmox::bench::Folder docs;  // before the site, which serves it until it ends
    pelmox::bench::LoopbackSite site;
    pelmox::bench::serve_generated_site(site.server(), 500);
    if (eigen) {
        docs = pelmox::bench::read_folder(pelmox::bench::kEigenDocs);
        pelmox::bench::serve_folder(site.server(), "/eigen", docs);
    }
    site.start();
    const pelmox::test::TempDir folder;
    if (which != "eigen") run_site("generated site: 500 small pages", site.base_url() + "/p/0", rounds, folder.path());
    if (eigen)
        run_site("libeigen3-doc, its first 100 URLs: Doxygen pages, many of 300-350 KB",
                 site.base_url() + "/eigen/index.html", rounds, folder.path(), kEigenPages);
    return 0;
}
