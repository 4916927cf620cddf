// scan_bench: the whole scan against the browser's own pace. A generated site of 500
// pages on loopback (a few links each, one of them added by a script at load) is scanned
// by the real scanner: its window on Qt's offscreen platform, Start pressed, the real
// probe, the real Chromium and the real report in a temporary directory; and by
// pelmox-scan, the command line, as a child process whose stdout is read line by line
// as it comes. In the same run the bare loop (bench/common) visits the same URLs in the
// same order with the probe's bare HEAD each and navigate + set timeouts + page source
// over one kept-alive WebDriver connection to a Chromium of its own; once more reading
// the source as the scanner reads it (which also checks the navigation) in place of Get
// Page Source. Rounds are interleaved, and who goes first rotates, so that drift
// on a shared machine touches all alike. Besides
// the time per page, each round takes the processor time of this process and of the
// browser (driver and Chromium, counted once they have ended). The scanner also runs
// with its journal (--journal, a new file per scan in the same temporary directory), in
// the same rotation, to show what keeping the journal costs a page.
//
// A second site is a real one of heavy pages: Debian's libeigen3-doc (its Doxygen HTML,
// about 1,300 URLs, many pages of 300-350 KB with about 1,100 links each), served from
// its folder on loopback. There the loops are the window, pelmox-scan and the bare loop
// that also parses each source with gumbo, as the scanner must; its rounds are long.
//
// Whole scans one after another meet a machine whose pace drifts between them; to
// compare the front ends closer than that drift, "turns" runs two scans of the generated
// site at once, taking turns page by page (page_turns.h): the window and pelmox-scan, and
// the window with and without its journal.
// Run it as an unprivileged user: Chromium keeps its sandbox.

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gumbo.h>

#include "app/pelmox_scanner.h"
#include "bare_webdriver.h"
#include "bench_sites.h"
#include "harness.h"
#include "loopback_site.h"
#include "page_turns.h"
#include "temp_dir.h"

extern char** environ;

namespace {

using pelmox::bench::Clock;
using pelmox::bench::cpu_ms;
using pelmox::bench::Spread;

constexpr int kPages = 500;
constexpr int kDefaultRounds = 5;

using pelmox::bench::Folder;
using pelmox::bench::kEigenDocs;
using pelmox::bench::read_folder;
using pelmox::bench::serve_folder;
// A URL's status line, "[200] url" or "[ERR] url"; not "[ERROR] url -> why", which a
// failed page adds after its status line, nor "[FILE]" and the like.
bool is_status_line(std::string_view line)
{
    if (line.starts_with("[ERR] ")) return true;
    const std::size_t end = line.find("] ");
    if (end == std::string_view::npos || end < 2 || line[0] != '[') return false;
    return std::all_of(line.begin() + 1, line.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char c) { return c >= '0' && c <= '9'; });
}

double median(const std::vector<double>& values) { return pelmox::bench::spread_of(values).median; }

using pelmox::bench::Interval;
using pelmox::bench::mean_interval;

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
    std::vector<std::string> failures;       // the [ERROR] lines of failed pages
    double own_cpu_ms = 0;                   // pelmox-scan's own processor time, without its browser
};

// The processor time, user and system, of the process `pid`, ended but not yet waited for.
double ended_process_cpu_ms(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name in parentheses, which may itself hold spaces:
    // state is the 3rd field of the line, utime and stime the 14th and 15th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int at = 3; at <= 15 && fields >> field; ++at)
        if (at >= 14) ticks += std::stod(field);
    return ticks * 1e3 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Runs the event loop until `done`, which it asks now and then whatever the scans do;
// a scan that has not ended in 30 minutes ends the benchmark.
void run_events_until(const std::function<bool()>& done)
{
    QTimer tick;
    tick.start(100);
    const auto since = Clock::now();
    while (!done()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (Clock::now() - since > std::chrono::minutes(30)) {
            std::fprintf(stderr, "the scan did not end in 30 minutes\n");
            std::exit(1);
        }
    }
}

// One scan through the window, as a user runs it: Start pressed when made, followed as
// the event loop runs.
class WindowScan {
public:
    WindowScan(const std::string& seed, const pelmox::ScanOptions& options) : scanner_(window_, options)
    {
        window_.show();
        QApplication::processEvents();
        // textChanged comes inside write_log, on the UI thread, right after the line is in.
        QObject::connect(scanner_.log_box, &QPlainTextEdit::textChanged, &window_, [this] {
            const QString line = scanner_.log_box->document()->lastBlock().previous().text();
            if (is_status_line(line.toStdString())) run_.begun.push_back(Clock::now());
            if (line.startsWith(QLatin1String("[ERROR] "))) run_.failures.push_back(line.toStdString());
            if (line.startsWith(QLatin1String("EXCEL SAVED"))) saved_ = true;
        });
        QPushButton* start = nullptr;
        for (QPushButton* b : window_.findChildren<QPushButton*>())
            if (b->text() == QLatin1String("Start Scan")) start = b;
        scanner_.url->setText(QString::fromStdString(seed));
        pressed_ = Clock::now();
        start->click();
    }
    WindowScan(const WindowScan&) = delete;
    WindowScan& operator=(const WindowScan&) = delete;

    [[nodiscard]] bool saved() const { return saved_; }

    // Once saved: waits for the worker to return and gives what the scan did.
    ScanRun finish()
    {
        run_.whole_s = pelmox::bench::seconds_since(pressed_);
        while (scanner_.scanning) QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the worker returns
        for (const pelmox::UrlResult& result : scanner_.results) run_.order.push_back(result.url);
        return run_;
    }

private:
    QWidget window_;
    pelmox::PelmoxScanner scanner_;
    ScanRun run_;
    bool saved_ = false;
    Clock::time_point pressed_;
};

ScanRun run_scanner(const std::string& seed, const pelmox::ScanOptions& options = {})
{
    WindowScan scan(seed, options);
    run_events_until([&] { return scan.saved(); });
    return scan.finish();
}

// One scan by pelmox-scan, its log lines taken from its stdout as they come.
ScanRun run_command_line(const std::string& seed, std::string report = "cli.xlsx")
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = PELMOX_SCAN, quiet = "--no-progress", output = "-o", url = seed;
    char* argv[] = {program.data(), quiet.data(), output.data(), report.data(), url.data(), nullptr};
    ScanRun run;
    const auto started = Clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", PELMOX_SCAN);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);

    FILE* lines = ::fdopen(pipe_ends[0], "r");
    char* line = nullptr;
    std::size_t capacity = 0;
    bool saved = false;
    for (ssize_t n; (n = ::getline(&line, &capacity, lines)) > 0;) {
        const std::string text(line, static_cast<std::size_t>(n - 1));
        if (is_status_line(text)) {
            run.begun.push_back(Clock::now());
            run.order.push_back(text.substr(text.find("] ") + 2));
        }
        if (text.starts_with("[ERROR] ")) run.failures.push_back(text);
        if (text.starts_with("EXCEL SAVED")) saved = true;
    }
    std::free(line);
    std::fclose(lines);
    siginfo_t ended{};
    ::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT);
    run.own_cpu_ms = ended_process_cpu_ms(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.whole_s = pelmox::bench::seconds_since(started);
    if (!saved) {
        std::fprintf(stderr, "pelmox-scan saved no report\n");
        std::exit(1);
    }
    return run;
}

// Gumbo's own parse of a source with its default options, freed at once: the least a
// scanner that harvests the links of the HTML must spend on a page.
void bare_parse(const std::string& source)
{
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, source.data(), source.size());
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// The bare loop over the same URLs, in the same order, on a Chromium of its own; with
// gumbo's parse of each source when asked, and a pause after each page when asked (to
// see what a pause between pages costs).
std::vector<Clock::time_point> run_bare(const std::vector<std::string>& order, pelmox::bench::SourceRead read,
                                        bool parse, int pause_ms)
{
    pelmox::bench::BareSession session;
    std::vector<Clock::time_point> begun;
    begun.reserve(order.size());
    for (const std::string& url : order) {
        begun.push_back(Clock::now());
        (void)pelmox::bench::bare_head(url);
        const std::string source = session.page(url, read);
        if (parse) bare_parse(source);
        if (pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    return begun;
}

// One site to scan: where it starts, and whether its small loops run too.
struct Site {
    std::string title;
    std::string seed;
    bool generated = false;  // the generated site: every loop; the other: the goal's three
    bool goals_only = false;  // only the loops that the goals compare: not the bare variants
};

// The loops of one site, rounds taking turns; prints its tables.
void run_site(const Site& site, int rounds, int pause_ms, const std::filesystem::path& workdir)
{
    const std::string& seed = site.seed;
    // Per variant and round: ms per page, and processor ms per page of this process and
    // of the browser, from the start of the run to its end (browser start included).
    struct Figures {
        std::vector<double> ms, own_cpu, browser_cpu;
    };
    struct BareLoop {
        std::string name;
        pelmox::bench::SourceRead read;
        bool parse;
        int pause_ms;
    };
    using pelmox::bench::SourceRead;
    const std::string kParsed = "bare + gumbo's parse of each source";
    std::vector<BareLoop> bare_loops = {{kParsed, SourceRead::get_page_source, true, 0}};
    if (site.generated && !site.goals_only) {
        bare_loops.push_back({"bare: HEAD + navigate + timeouts + source", SourceRead::get_page_source, false, 0});
        bare_loops.push_back({"bare, source read as the scanner reads it", SourceRead::session_read, false, 0});
        if (pause_ms > 0)
            bare_loops.push_back({"bare, " + std::to_string(pause_ms) + " ms pause after each page",
                                  SourceRead::get_page_source, false, pause_ms});
    }
    const std::string kScanner = "scanner (window, probe, Chromium)";
    const std::string kCommandLine = "pelmox-scan (probe, Chromium)";
    const std::string kJournaled = "scanner with --journal";
    const std::string& kBare = bare_loops.front().name;
    std::vector<std::string> names;
    for (const BareLoop& loop : bare_loops) names.push_back(loop.name);
    names.push_back(kScanner);
    names.push_back(kCommandLine);
    if (site.generated) names.push_back(kJournaled);
    std::map<std::string, Figures> figures;
    std::vector<double> whole, whole_command_line, whole_journaled;
    std::map<std::string, std::vector<double>> paired;  // scanner over a bare loop, per round
    std::vector<double> command_line_paired;            // pelmox-scan over the reference bare loop, per round
    std::vector<double> command_line_over_window;       // per round
    std::vector<double> journal_paired;                 // journaled scanner over scanner, per round
    std::vector<std::string> order;
    std::size_t pages = site.generated ? static_cast<std::size_t>(kPages) : 0;  // the first scan tells
    // pelmox-scan's own processor time, which counts with the scanner's rather than the
    // browser's although the command line is a child of this process.
    double command_line_cpu_ms = 0;
    auto timed = [&](const std::string& name, auto run) {
        const double own = cpu_ms(RUSAGE_SELF);
        const double browser = cpu_ms(RUSAGE_CHILDREN);
        command_line_cpu_ms = 0;
        const double ms = run();
        Figures& f = figures[name];
        f.ms.push_back(ms);
        f.own_cpu.push_back((cpu_ms(RUSAGE_SELF) - own + command_line_cpu_ms) / static_cast<double>(pages));
        f.browser_cpu.push_back((cpu_ms(RUSAGE_CHILDREN) - browser - command_line_cpu_ms) /
                                static_cast<double>(pages));
    };
    enum class Scan { window, command_line, journaled };
    int journals = 0;
    auto scan_round = [&](Scan kind) {
        pelmox::ScanOptions options;
        if (kind == Scan::journaled) options.journal = workdir / ("scan-" + std::to_string(++journals) + ".journal");
        ScanRun scan = kind == Scan::command_line ? run_command_line(seed) : run_scanner(seed, options);
        command_line_cpu_ms = scan.own_cpu_ms;
        if (kind == Scan::journaled) std::filesystem::remove(options.journal);
        if (pages == 0) pages = scan.order.size();
        for (std::size_t i = 0; i < scan.failures.size() && i < 5; ++i)
            std::printf("note: %s\n", scan.failures[i].c_str());
        if (scan.begun.size() != scan.order.size() || scan.order.size() < 2 ||
            (site.generated && scan.order.size() != pages)) {
            std::fprintf(stderr, "the scan visited %zu pages (%zu status lines), not %zu\n", scan.order.size(),
                         scan.begun.size(), pages);
            std::exit(1);
        }
        if (!order.empty() && order != scan.order) {
            // On a real site a page that failed in one scan (a time-out on a loaded
            // machine) can hide the pages only it links to: told, and timed all the same.
            if (site.generated) {
                std::fprintf(stderr, "the scans visited the pages in different orders\n");
                std::exit(1);
            }
            std::vector<std::string> only_one(order.size() + scan.order.size());
            std::vector<std::string> a = order, b = scan.order;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            only_one.erase(std::set_symmetric_difference(a.begin(), a.end(), b.begin(), b.end(), only_one.begin()),
                           only_one.end());
            std::printf("note: this scan visited %zu pages, the first %zu; ", scan.order.size(), order.size());
            if (only_one.empty()) std::printf("the same pages in another order");
            else std::printf("in one of them only:");
            for (std::size_t i = 0; i < only_one.size() && i < 10; ++i) std::printf(" %s", only_one[i].c_str());
            std::printf("\n");
        } else {
            order = scan.order;
        }
        (kind == Scan::window ? whole : kind == Scan::command_line ? whole_command_line : whole_journaled)
            .push_back(scan.whole_s);
        return per_page_ms(scan.begun);
    };
    // The first round starts with the scanner, which gives the order of the URLs; later
    // rounds rotate who goes first, since a loop's place in the round can change its time.
    const std::size_t scans = site.generated ? 3 : 2;
    pelmox::bench::take_turns(rounds, bare_loops.size() + scans, [&](int, std::size_t loop) {
        if (loop == 0) {
            timed(kScanner, [&] { return scan_round(Scan::window); });
        } else if (loop == 1) {
            timed(kCommandLine, [&] { return scan_round(Scan::command_line); });
        } else if (loop < scans) {
            timed(kJournaled, [&] { return scan_round(Scan::journaled); });
        } else {
            const BareLoop& bare_loop = bare_loops[loop - scans];
            timed(bare_loop.name, [&] {
                return per_page_ms(run_bare(order, bare_loop.read, bare_loop.parse, bare_loop.pause_ms));
            });
        }
    });
    for (int round = 0; round < rounds; ++round) {
        const auto at = static_cast<std::size_t>(round);
        for (const BareLoop& loop : bare_loops)
            paired[loop.name].push_back(figures[kScanner].ms[at] / figures[loop.name].ms[at]);
        command_line_paired.push_back(figures[kCommandLine].ms[at] / figures[kBare].ms[at]);
        command_line_over_window.push_back(figures[kCommandLine].ms[at] / figures[kScanner].ms[at]);
        if (site.generated) journal_paired.push_back(figures[kJournaled].ms[at] / figures[kScanner].ms[at]);
    }

    const double bare = median(figures[kBare].ms);
    std::printf("%s\n%zu pages on loopback, %d rounds interleaved; ms per page from the first page begun to the last,\n"
                "median of rounds (min, max)\n", site.title.c_str(), pages, rounds);
    std::printf("%-42s %9s %9s %9s %9s %8s\n", "loop", "ms/page", "min", "max", "pages/s", "x bare");
    for (const std::string& name : names) {
        const Spread s = pelmox::bench::spread_of(figures[name].ms);
        std::printf("%-42s %9.2f %9.2f %9.2f %9.1f %8.3f\n", name.c_str(), s.median, s.min, s.max, 1000.0 / s.median,
                    s.median / bare);
    }
    std::printf("\nscanner over each bare loop within the same round: median (min, max),\n"
                "and the mean with its 95%% interval (mean +- 1.96 standard errors)\n");
    const auto print_ratios = [](const std::string& what, const std::vector<double>& ratios) {
        const Spread s = pelmox::bench::spread_of(ratios);
        const Interval mean = mean_interval(ratios);
        std::printf("%-42s %9.3f %9.3f %9.3f   mean %.3f (%.3f-%.3f)\n", what.c_str(), s.median, s.min, s.max,
                    mean.mean, mean.low, mean.high);
    };
    for (const BareLoop& loop : bare_loops) print_ratios(loop.name, paired[loop.name]);
    print_ratios("pelmox-scan over " + kParsed, command_line_paired);
    print_ratios("pelmox-scan over the window", command_line_over_window);
    if (site.generated) print_ratios("scanner with --journal over the window", journal_paired);
    std::printf("\nprocessor ms per page, median of rounds"
                " (browser start, and for the scanner its report, included)\n");
    std::printf("%-42s %12s %12s\n", "loop", "scanner+site", "browser");
    for (const std::string& name : names)
        std::printf("%-42s %12.2f %12.2f\n", name.c_str(), median(figures[name].own_cpu),
                    median(figures[name].browser_cpu));
    std::printf("(scanner+site: this process, which serves the site's pages for every loop alike and\n"
                "runs the window and the bare loops; for pelmox-scan, with that program's own)\n");
    std::printf("scanner, Start pressed to report saved (browser start and report included): %.2f s median\n",
                median(whole));
    std::printf("pelmox-scan, started to ended (browser start and report included): %.2f s median\n",
                median(whole_command_line));
    if (site.generated)
        std::printf("scanner with --journal, Start pressed to report saved: %.2f s median\n", median(whole_journaled));
    std::printf("\n");
    std::fflush(stdout);
}

enum class Scanner { window, command_line, journaled };

// The pause between the turns of two scans (PageTurns), in which what a scan still does
// after its page (the window's log line drawn, a journal's flush) runs alone.
constexpr std::chrono::milliseconds kSettle{25};

// A scan by each of `pair` of the generated site, together, taking turns page by page
// (PageTurns), each on a site of its own; gives each one's timed pages.
std::array<std::vector<double>, 2> scan_in_turns(std::array<Scanner, 2> pair, const std::filesystem::path& workdir)
{
    pelmox::bench::PageTurns turns(kSettle);
    std::array<pelmox::bench::LoopbackSite, 2> sites;
    for (int who = 0; who < 2; ++who) {
        httplib::Server& server = sites.at(static_cast<std::size_t>(who)).server();
        pelmox::bench::serve_generated_site(server, kPages);
        server.set_pre_routing_handler([&turns, who](const httplib::Request& request, httplib::Response&) {
            if (request.method == "HEAD" && request.path.starts_with("/p/")) turns.probe(who);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        sites.at(static_cast<std::size_t>(who)).start();
    }
    const std::filesystem::path journal = workdir / "turns.journal";
    std::array<std::unique_ptr<WindowScan>, 2> windows;
    std::array<bool, 2> windows_ended{};
    std::thread command_line;
    std::atomic<bool> command_line_ended{false};
    for (int who = 0; who < 2; ++who) {
        const auto at = static_cast<std::size_t>(who);
        const std::string seed = sites.at(at).base_url() + "/p/0";
        const std::string report = "turns-" + std::to_string(who) + ".xlsx";
        if (pair.at(at) == Scanner::command_line) {
            command_line = std::thread([&turns, &command_line_ended, who, seed, report] {
                (void)run_command_line(seed, report);
                turns.ended(who);
                command_line_ended = true;
            });
            continue;
        }
        pelmox::ScanOptions options;
        options.report_path = workdir / report;
        if (pair.at(at) == Scanner::journaled) options.journal = journal;
        windows.at(at) = std::make_unique<WindowScan>(seed, options);
    }
    run_events_until([&] {
        bool all = true;
        for (int who = 0; who < 2; ++who) {
            const auto at = static_cast<std::size_t>(who);
            if (!windows.at(at)) {
                all = all && command_line_ended;
                continue;
            }
            if (windows.at(at)->saved() && !windows_ended.at(at)) {
                windows_ended.at(at) = true;
                turns.ended(who);
            }
            all = all && windows_ended.at(at);
        }
        return all;
    });
    if (command_line.joinable()) command_line.join();
    for (const auto& window : windows)
        if (window) (void)window->finish();
    std::filesystem::remove(journal);
    return {turns.page_ms(0), turns.page_ms(1)};
}

// The window against pelmox-scan, and against itself with --journal, each pair taking
// turns page by page (page_turns.h, which has the method); who goes first changes round
// by round. Each round gives a pair two ratios of the other scan over the window: of
// their mean ms per page, and of their median pages. Printed over the rounds: the median
// (min, max), and the mean with its 95 % interval (mean +- 1.96 standard errors); then
// every round's ratio by mean, so that the rounds of several runs can be pooled.
// Prints its table.
void run_turns(int rounds, const std::filesystem::path& workdir)
{
    struct Pair {
        std::string name;
        Scanner other;
        std::vector<double> window_ms, other_ms;  // per round, mean ms per page
        std::vector<double> by_median;            // per round, the other's median page over the window's
    };
    std::vector<Pair> pairs = {{"pelmox-scan over the window", Scanner::command_line, {}, {}, {}},
                               {"scanner with --journal over the window", Scanner::journaled, {}, {}, {}}};
    std::size_t timed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (Pair& pair : pairs) {
            const bool window_first = round % 2 == 0;
            const auto pages = scan_in_turns(window_first ? std::array{Scanner::window, pair.other}
                                                          : std::array{pair.other, Scanner::window},
                                             workdir);
            std::vector<double> window = pages[window_first ? 0 : 1], other = pages[window_first ? 1 : 0];
            if (window.size() != other.size() || window.size() + 1 != static_cast<std::size_t>(kPages)) {
                std::fprintf(stderr, "%s: the scans timed %zu and %zu pages, not %d\n", pair.name.c_str(),
                             window.size(), other.size(), kPages - 1);
                std::exit(1);
            }
            timed = window.size();
            pair.window_ms.push_back(mean_interval(window).mean);
            pair.other_ms.push_back(mean_interval(other).mean);
            pair.by_median.push_back(median(other) / median(window));
        }
    }
    std::printf("generated site: 500 small pages, two scans at once taking turns page by page\n"
                "(a page of one, %lld ms, the same page of the other), each on a loopback site of its own;\n"
                "%d rounds, who goes first changing; %zu timed pages a scan (its last untimed)\n",
                static_cast<long long>(kSettle.count()), rounds, timed);
    std::printf("%-40s %9s %9s   %s\n", "pair", "window", "other", "other over window, per round: median (min, max)");
    const auto print = [](const char* what, const std::vector<double>& ratios) {
        const Spread s = pelmox::bench::spread_of(ratios);
        const Interval mean = mean_interval(ratios);
        std::printf("  %-58s %7.3f (%.3f, %.3f)   mean %.3f (%.3f-%.3f)\n", what, s.median, s.min, s.max, mean.mean,
                    mean.low, mean.high);
    };
    for (const Pair& pair : pairs) {
        std::vector<double> by_mean;
        for (std::size_t round = 0; round < pair.window_ms.size(); ++round)
            by_mean.push_back(pair.other_ms[round] / pair.window_ms[round]);
        std::printf("%-40s %9.2f %9.2f   ms per page, median of rounds\n", pair.name.c_str(), median(pair.window_ms),
                    median(pair.other_ms));
        print("by mean ms per page (mean: with its 95% interval)", by_mean);
        print("by the median page", pair.by_median);
        // Each round's ratio, so that runs can be pooled.
        std::printf("  by mean ms per page, round by round:");
        for (double ratio : by_mean) std::printf(" %.4f", ratio);
        std::printf("\n");
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // An optional first argument sets the number of rounds (more rounds steady the
    // medians); an optional second one adds a bare loop that pauses so many ms after
    // each page (0: none); an optional third one picks the site: "generated", "eigen",
    // or "both" (the default); an optional fourth one, "goals", leaves out the bare
    // loops that no goal compares with, so that more rounds fit in the same time, and
    // "turns" runs, in their place, the front ends' pairs taking turns page by page on
    // the generated site (run_turns).
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
    const int pause_ms = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    const std::string which = argc > 3 ? argv[3] : "both";
    if (which != "generated" && which != "eigen" && which != "both") {
        std::fprintf(stderr, "the site is \"generated\", \"eigen\" or \"both\", not \"%s\"\n", which.c_str());
        return 2;
    }
    const std::string_view mode = argc > 4 ? argv[4] : "";
    const bool goals_only = mode == "goals", in_turns = mode == "turns";
    if (!mode.empty() && !goals_only && !in_turns) {
        std::fprintf(stderr, "the fourth argument is \"goals\", \"turns\" or nothing, not \"%s\"\n", argv[4]);
        return 2;
    }
    if (in_turns && which != "generated") {
        std::fprintf(stderr, "\"turns\" runs on the generated site only: give \"generated\" as the third argument\n");
        return 2;
    }
    if (which != "generated" && !std::filesystem::is_regular_file(std::filesystem::path(kEigenDocs) / "index.html")) {
        std::fprintf(stderr, "%s/index.html is missing: install Debian's libeigen3-doc\n", kEigenDocs);
        return 1;
    }
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    Folder eigen_docs;  // before the site, which serves it until it ends
    pelmox::bench::LoopbackSite site;
    pelmox::bench::serve_generated_site(site.server(), kPages);
    // The documentation as its folder has it; the pages' absolute links to
    // /usr/share/javascript (MathJax) are not served, for every loop alike.
    if (which != "generated") {
        eigen_docs = read_folder(kEigenDocs);
        serve_folder(site.server(), "/eigen", eigen_docs);
    }
    site.start();

    // The report goes into the working directory: a temporary one, removed at the end.
    const pelmox::test::TempDir workdir;
    std::filesystem::current_path(workdir.path());

    if (in_turns)
        run_turns(rounds, workdir.path());
    else if (which != "eigen")
        run_site({"generated site: 500 small pages", site.base_url() + "/p/0", true, goals_only}, rounds, pause_ms,
                 workdir.path());
    if (which != "generated")
        run_site({"libeigen3-doc: Doxygen pages, many of 300-350 KB with ~1,100 links", site.base_url() + "/eigen/index.html",
                  false},
                 rounds, pause_ms, workdir.path());

    std::filesystem::current_path("/");  // so that the working folder can go
    return 0;
}
