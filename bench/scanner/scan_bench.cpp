// scan_bench: the whole scan against the browser's own pace. A generated site of 500
// pages on loopback (a few links each, one of them added by a script at load) is scanned
// by the real scanner: its window on Qt's offscreen platform, Start pressed, the real
// probe, the real Chromium and the real report in a temporary directory. In the same run
// a bare loop visits the same URLs in the same order with one libcurl HEAD each and
// navigate + set timeouts + page source over one kept-alive WebDriver connection to a
// Chromium of its own; once more reading the source with the scanner's own script (which
// also checks the navigation) in place of Get Page Source. Rounds are interleaved, and
// who goes first rotates, so that drift on a shared machine touches all alike. Besides
// the time per page, each round takes the processor time of this process and of the
// browser (driver and Chromium, counted once they have ended). The scanner also runs
// with its journal (--journal, a new file per scan in the same temporary directory), in
// the same rotation, to show what keeping the journal costs a page.
// Run it as an unprivileged user: Chromium keeps its sandbox.

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QWidget>

#include <httplib.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bare_webdriver.h"
#include "pelmox_scanner.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPages = 500;
constexpr int kDefaultRounds = 5;

// Page n links to the three pages 3n+1..3n+3 (so every page is reached from page 0),
// back to page 0, out to another host, and through a script run at load to one more.
std::string site_page(int n)
{
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page " + std::to_string(n) +
                       "</title></head><body><h1>Page " + std::to_string(n) + "</h1><p>Some text for page " +
                       std::to_string(n) + ".</p><ul>";
    for (int k = 1; k <= 3; ++k) {
        const std::string target = std::to_string((3 * n + k) % kPages);
        html += "<li><a href=\"/p/" + target + "\">page " + target + "</a></li>";
    }
    html += "<li><a href=\"/p/0#top\">home</a></li><li><a href=\"http://elsewhere.example/from/" + std::to_string(n) +
            "\">elsewhere</a></li></ul><script>const a = document.createElement('a'); a.href = '/p/" +
            std::to_string((7 * n + 5) % kPages) + "'; a.textContent = 'more'; document.body.appendChild(a);</script>"
            "</body></html>";
    return html;
}

// Processor time used so far, user and system, in milliseconds: of this process, or of
// its children that have ended and been waited for.
double cpu_ms(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds per page between the first and the last page begun.
double per_page_ms(const std::vector<Clock::time_point>& begun)
{
    return std::chrono::duration<double, std::milli>(begun.back() - begun.front()).count() /
           static_cast<double>(begun.size() - 1);
}

struct ScanRun {
    std::vector<std::string> order;          // URLs in the order visited
    std::vector<Clock::time_point> begun;    // when each URL's status line was logged
    double whole_s = 0;                      // Start pressed to report saved
};

// One scan through the window, as a user runs it.
ScanRun run_scanner(const std::string& seed, const pelmox::ScanOptions& options = {})
{
    QWidget window;
    pelmox::PelmoxScanner scanner(window, options);
    window.show();
    QApplication::processEvents();

    ScanRun run;
    bool saved = false;
    // textChanged comes inside write_log, on the UI thread, right after the line is in.
    QObject::connect(scanner.log_box, &QPlainTextEdit::textChanged, &window, [&] {
        const QString line = scanner.log_box->document()->lastBlock().previous().text();
        if (line.startsWith(QLatin1String("[2")) || line.startsWith(QLatin1String("[ERR")))
            run.begun.push_back(Clock::now());
        if (line.startsWith(QLatin1String("EXCEL SAVED"))) saved = true;
    });
    QPushButton* start = nullptr;
    for (QPushButton* b : window.findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Start Scan")) start = b;
    scanner.url->setText(QString::fromStdString(seed));

    QTimer tick;  // wakes the wait below now and then, whatever the worker does
    tick.start(100);
    const auto pressed = Clock::now();
    start->click();
    while (!saved) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (Clock::now() - pressed > std::chrono::minutes(15)) {
            std::fprintf(stderr, "the scan did not end in 15 minutes\n");
            std::exit(1);
        }
    }
    run.whole_s = std::chrono::duration<double>(Clock::now() - pressed).count();
    while (scanner.scanning) QApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the worker returns
    for (const pelmox::UrlResult& result : scanner.results) run.order.push_back(result.url);
    return run;
}

// The bare loop over the same URLs, in the same order, on a Chromium of its own; with a
// pause after each page when asked (to see what a pause between pages costs).
std::vector<Clock::time_point> run_bare(const std::vector<std::string>& order, pelmox::bench::SourceRead read,
                                        int pause_ms)
{
    pelmox::bench::BareSession session;
    std::vector<Clock::time_point> begun;
    begun.reserve(order.size());
    for (const std::string& url : order) {
        begun.push_back(Clock::now());
        (void)pelmox::bench::bare_head(url);
        (void)session.page(url, read);
        if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    return begun;
}

}  // namespace

int main(int argc, char** argv)
{
    // An optional first argument sets the number of rounds (more rounds steady the
    // medians); an optional second one adds a bare loop that pauses so many ms after
    // each page.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    const int pause_ms = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    httplib::Server site;
    site.set_keep_alive_max_count(1'000'000);
    site.Get(R"(/p/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_header("Cache-Control", "no-store");
        response.set_content(site_page(std::stoi(request.matches[1].str())), "text/html");
    });
    const int port = site.bind_to_any_port("127.0.0.1");
    std::thread server([&] { site.listen_after_bind(); });
    while (!site.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string seed = "http://127.0.0.1:" + std::to_string(port) + "/p/0";

    // The report goes into the working directory: a temporary one, removed at the end.
    std::string pattern = (std::filesystem::temp_directory_path() / "scan-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path workdir = pattern;
    std::filesystem::current_path(workdir);

    // Per variant and round: ms per page, and processor ms per page of this process and
    // of the browser, from the start of the run to its end (browser start included).
    struct Figures {
        std::vector<double> ms, own_cpu, browser_cpu;
    };
    struct BareLoop {
        std::string name;
        pelmox::bench::SourceRead read;
        int pause_ms;
    };
    std::vector<BareLoop> bare_loops = {
        {"bare: HEAD + navigate + timeouts + source", pelmox::bench::SourceRead::get_page_source, 0},
        {"bare, source read by the scanner's script", pelmox::bench::SourceRead::read_script, 0}};
    if (pause_ms > 0)
        bare_loops.push_back({"bare, " + std::to_string(pause_ms) + " ms pause after each page",
                              pelmox::bench::SourceRead::get_page_source, pause_ms});
    const std::string kScanner = "scanner (window, probe, Chromium)";
    const std::string kJournaled = "scanner with --journal";
    const std::string& kBare = bare_loops.front().name;
    std::vector<std::string> names;
    for (const BareLoop& loop : bare_loops) names.push_back(loop.name);
    names.push_back(kScanner);
    names.push_back(kJournaled);
    std::map<std::string, Figures> figures;
    std::vector<double> whole, whole_journaled;
    std::map<std::string, std::vector<double>> paired;  // scanner over a bare loop, per round
    std::vector<double> journal_paired;                  // journaled scanner over scanner, per round
    std::vector<std::string> order;
    auto timed = [&](const std::string& name, auto run) {
        const double own = cpu_ms(RUSAGE_SELF);
        const double browser = cpu_ms(RUSAGE_CHILDREN);
        const double ms = run();
        Figures& f = figures[name];
        f.ms.push_back(ms);
        f.own_cpu.push_back((cpu_ms(RUSAGE_SELF) - own) / kPages);
        f.browser_cpu.push_back((cpu_ms(RUSAGE_CHILDREN) - browser) / kPages);
    };
    int journals = 0;
    auto scan_round = [&](bool journaled) {
        pelmox::ScanOptions options;
        if (journaled) options.journal = workdir / ("scan-" + std::to_string(++journals) + ".journal");
        ScanRun scan = run_scanner(seed, options);
        if (journaled) std::filesystem::remove(options.journal);
        if (scan.order.size() != static_cast<std::size_t>(kPages) || scan.begun.size() != scan.order.size()) {
            std::fprintf(stderr, "the scan visited %zu pages (%zu status lines), not %d\n", scan.order.size(),
                         scan.begun.size(), kPages);
            std::exit(1);
        }
        if (!order.empty() && order != scan.order) {
            std::fprintf(stderr, "the scans visited the pages in different orders\n");
            std::exit(1);
        }
        order = scan.order;
        (journaled ? whole_journaled : whole).push_back(scan.whole_s);
        return per_page_ms(scan.begun);
    };
    // The first round starts with the scanner, which gives the order of the URLs; later
    // rounds rotate who goes first, since a loop's place in the round can change its time.
    const std::size_t loops = bare_loops.size() + 2;
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < loops; ++i) {
            const std::size_t loop = (i + static_cast<std::size_t>(round)) % loops;
            if (loop == 0) {
                timed(kScanner, [&] { return scan_round(false); });
            } else if (loop == loops - 1) {
                timed(kJournaled, [&] { return scan_round(true); });
            } else {
                const BareLoop& bare_loop = bare_loops[loop - 1];
                timed(bare_loop.name, [&] { return per_page_ms(run_bare(order, bare_loop.read, bare_loop.pause_ms)); });
            }
        }
        for (const BareLoop& loop : bare_loops)
            paired[loop.name].push_back(figures[kScanner].ms.back() / figures[loop.name].ms.back());
        journal_paired.push_back(figures[kJournaled].ms.back() / figures[kScanner].ms.back());
    }

    const double bare = median(figures[kBare].ms);
    std::printf("%d pages on loopback, %d rounds interleaved; ms per page from the first page begun to the last,\n"
                "median of rounds (min, max)\n", kPages, rounds);
    std::printf("%-42s %9s %9s %9s %9s %8s\n", "loop", "ms/page", "min", "max", "pages/s", "x bare");
    for (const std::string& name : names) {
        const std::vector<double>& values = figures[name].ms;
        const double m = median(values);
        std::printf("%-42s %9.2f %9.2f %9.2f %9.1f %8.3f\n", name.c_str(), m,
                    *std::min_element(values.begin(), values.end()), *std::max_element(values.begin(), values.end()),
                    1000.0 / m, m / bare);
    }
    std::printf("\nscanner over each bare loop within the same round: median (min, max)\n");
    for (const BareLoop& loop : bare_loops) {
        const std::vector<double>& ratios = paired[loop.name];
        std::printf("%-42s %9.3f %9.3f %9.3f\n", loop.name.c_str(), median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    }
    std::printf("\nscanner with --journal over scanner within the same round: median (min, max)\n");
    std::printf("%-42s %9.3f %9.3f %9.3f\n", kJournaled.c_str(), median(journal_paired),
                *std::min_element(journal_paired.begin(), journal_paired.end()),
                *std::max_element(journal_paired.begin(), journal_paired.end()));
    std::printf("\nprocessor ms per page, median of rounds"
                " (browser start, and for the scanner its report, included)\n");
    std::printf("%-42s %12s %12s\n", "loop", "this process", "browser");
    for (const std::string& name : names)
        std::printf("%-42s %12.2f %12.2f\n", name.c_str(), median(figures[name].own_cpu),
                    median(figures[name].browser_cpu));
    std::printf("(this process also serves the site's pages, for every loop alike)\n");
    std::printf("scanner, Start pressed to report saved (browser start and report included): %.2f s median;\n"
                "with --journal: %.2f s median\n",
                median(whole), median(whole_journaled));

    std::filesystem::current_path("/");
    std::filesystem::remove_all(workdir);
    site.stop();
    server.join();
    return 0;
}
