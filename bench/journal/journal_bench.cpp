// journal_bench: what the scan journal costs per URL as a scan grows to 1,000,000 URLs.
// A stand-in browser hands over each page's links for a generated site without end
// (page n links to pages 2n+1 and 2n+2, to 24 pages visited already, to one page further
// on that is queued twice, and to 3 of 1,000,000 external URLs); the crawl loop's own
// steps run on them with the scanner's collections (visited, frontier, external) and
// the journal as the engine keeps it: every link noted as it is booked, one row
// appended per URL. The journal is a real file in the given folder (default: the system's
// temporary folder).
//
// From 1,000, 10,000, 100,000 and 1,000,000 URLs on, three windows of 2,000 URLs each are
// timed: the journal filled as fast as it goes, with no flush to the disk at all; the
// same with one URL begun every 10 ms, as a browser would pace them (a real page takes
// 50-100 ms; a loop that waits finds its caches cold); and the journal as a scan keeps it,
// at that pace: durable, every visit flushed to the disk by the journal's own thread.
// Between the marks the journal is filled as fast as it goes.
// Then the scan is read back from the journal as a resumed scan or --report-from reads
// it, through the engine.

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/scan_engine.h"
#include "harness.h"
#include "journal/scan_journal.h"
#include "url/url_rules.h"

namespace {

using Clock = std::chrono::steady_clock;
using pelmox::bench::mix;

const std::string kOrigin = "http://127.0.0.1:8080";
constexpr int kWindow = 2'000;
constexpr auto kPagePace = std::chrono::milliseconds(10);
constexpr std::uint64_t kMarks[] = {1'000, 10'000, 100'000, 1'000'000};


std::string page_url(std::uint64_t n)
{
    return kOrigin + "/section-" + std::to_string(n % 40) + "/article-" + std::to_string(n) + "-about-some-topic";
}

std::uint64_t page_number(std::string_view url)
{
    const std::size_t at = url.find("/article-");
    return std::strtoull(std::string(url.substr(at + 9)).c_str(), nullptr, 10);
}

// Page n's links as the frontier sees them: resolved and normalised.
void page_links(std::uint64_t n, std::vector<std::string>& links)
{
    links.clear();
    links.push_back(page_url(2 * n + 1));
    links.push_back(page_url(2 * n + 2));
    for (std::uint32_t k = 0; k < 24; ++k) links.push_back(page_url(mix(static_cast<std::uint32_t>(n * 31 + k)) % (n + 1)));
    links.push_back(page_url(n + 1 + mix(static_cast<std::uint32_t>(n)) % (n + 1)));
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t r = mix(static_cast<std::uint32_t>(n * 7 + k + 1'000'003));
        links.push_back("https://elsewhere-" + std::to_string(r % 50) + ".example/post/" + std::to_string((r / 50) % 20'000));
    }
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Window {
    double journal_s = 0;  // in note_link, note_external and append_visit
    double loop_s = 0;     // everything else of the loop, the stand-in browser's pages included
};

class NullObserver : public pelmox::ScanObserver {
public:
    void log_line(const std::string&) override {}
    void counters_changed(const std::string&, const pelmox::ScanCounts&) override {}
    void browser_failed(const std::string&, const std::string&) override {}
    void scan_ended(const pelmox::ScanEnd& end) override { outcome = end.outcome; }
    pelmox::ScanEnd::Outcome outcome = pelmox::ScanEnd::Outcome::report_failed;
};

}  // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path();
    const std::filesystem::path file = folder / ("journal-bench-" + std::to_string(::getpid()) + ".journal");

    pelmox::UrlSet visited;
    pelmox::UrlQueue queue;
    pelmox::UrlSet external;
    const std::string seed = pelmox::normalize_url(page_url(0));
    const std::string base_domain = pelmox::authority_of(kOrigin);
    std::unique_ptr<pelmox::ScanJournal> journal = pelmox::ScanJournal::create(file, seed, seed);
    queue.push_back(seed);

    std::printf("journal in %s; %d links a page (27 on the site, 3 external); windows of %d URLs\n\n",
                folder.c_str(), 30, kWindow);
    std::printf("%10s %10s %10s %10s %10s %11s %7s %10s %8s\n", "from URL", "fast", "paced", "durable",
                "loop fast", "journal MiB", "B/URL", "SQLite MiB", "RSS MiB");

    // How each link of the page was booked, so that the journal's notes can be timed apart.
    enum class Booking : unsigned char { on_site, queued, new_external, known_external };
    std::vector<std::string> links;
    std::vector<Booking> bookings;
    std::uint64_t taken = 0, done = 0;
    std::size_t mark = 0;
    Window window, fast, paced_window;
    const pelmox::StatusValue ok = 200;
    journal->set_durable(false);
    bool paced = false;
    auto next_page = Clock::now();
    while (mark < std::size(kMarks)) {
        const std::uint64_t at = kMarks[mark];
        if (done == at) window = {};  // the fast window begins
        if (done == at + kWindow) {   // then the paced one
            fast = window;
            window = {};
            paced = true;
            next_page = Clock::now();
        }
        if (done == at + 2 * kWindow) {  // then the durable one
            paced_window = window;
            window = {};
            journal->set_durable(true);
        }
        if (paced) std::this_thread::sleep_until(next_page);

        const auto begun = Clock::now();
        std::string current = pelmox::normalize_url(queue.front());
        queue.pop_front();
        ++taken;
        if (!visited.insert(current).second) {
            window.loop_s += seconds(Clock::now() - begun);
            continue;
        }
        next_page = begun + kPagePace;
        page_links(page_number(current), links);
        bookings.clear();
        for (const std::string& link : links) {
            if (pelmox::authority_of(link) == base_domain) {
                const bool booked = !visited.contains(link);
                if (booked) queue.push_back(link);
                bookings.push_back(booked ? Booking::queued : Booking::on_site);
            } else {
                bookings.push_back(external.insert(link).second ? Booking::new_external : Booking::known_external);
            }
        }
        const auto booked = Clock::now();
        for (std::size_t i = 0; i < links.size(); ++i) {
            switch (bookings[i]) {
            case Booking::on_site: journal->note_link(links[i], false); break;
            case Booking::queued: journal->note_link(links[i], true); break;
            case Booking::new_external: journal->note_external(links[i]); break;
            case Booking::known_external: break;
            }
        }
        pelmox::JournalVisit visit;
        visit.url = current;
        visit.status = &ok;
        visit.frontier_taken = taken;
        visit.frontier_booked = taken + queue.size();
        journal->append_visit(visit);
        ++done;
        const auto appended = Clock::now();
        window.loop_s += seconds(booked - begun);
        window.journal_s += seconds(appended - booked);

        if (done == at + 3 * kWindow) {
            journal->set_durable(false);
            paced = false;
            std::error_code no_log;
            const std::uintmax_t log_size = std::filesystem::file_size(file.string() + "-wal", no_log);
            const double size_mib =
                static_cast<double>(std::filesystem::file_size(file) + (no_log ? 0 : log_size)) / 1048576.0;
            std::printf("%10llu %10.1f %10.1f %10.1f %10.1f %11.1f %7.0f %10.2f %8.1f\n",
                        static_cast<unsigned long long>(at), fast.journal_s * 1e6 / kWindow,
                        paced_window.journal_s * 1e6 / kWindow, window.journal_s * 1e6 / kWindow,
                        fast.loop_s * 1e6 / kWindow, size_mib,
                        size_mib * 1048576.0 / static_cast<double>(done), sqlite3_memory_used() / 1048576.0,
                        peak_rss_kib() / 1024.0);
            std::fflush(stdout);
            ++mark;
        }
    }
    journal.reset();
    std::printf("(the journal's us/URL on the loop's thread, per visited URL, in each window; loop fast: the rest of\n"
                "the loop, stand-in pages included, in the fast window; journal MiB: file and log after the windows)\n\n");

    // Read back as a resumed scan reads it, through the engine; the report is not written.
    NullObserver observer;
    pelmox::ScanOptions options;
    options.report_path = folder / "journal-bench-report.xlsx";
    pelmox::ScanEngine engine(observer, [](const pelmox::ScanFindings&, const std::filesystem::path&) {}, options);
    const auto begun = Clock::now();
    (void)engine.report_from_journal(file);
    const double read_s = seconds(Clock::now() - begun);
    std::printf("read back through the engine (state of %zu URLs, %zu in the frontier, %zu external): %.1f s, "
                "%.1f us/URL%s\n",
                engine.state().visited.size(), engine.state().queue.size(), engine.state().external.size(), read_s,
                read_s * 1e6 / static_cast<double>(engine.state().visited.size()),
                observer.outcome == pelmox::ScanEnd::Outcome::report_saved ? "" : " (FAILED)");
    std::printf("peak RSS of the process: %.1f MiB\n", peak_rss_kib() / 1024.0);
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    return observer.outcome == pelmox::ScanEnd::Outcome::report_saved ? 0 : 1;
}
