#pragma once
// One scan of one site: its state, its loop, its browser session and its report. The
// engine knows no window and no terminal; it reports through a ScanObserver.
//
// Its methods, by file: Start, Stop, the browser's start and the ends of a scan in
// scan_engine.cpp; the walk and the steps of one URL in scan_engine_loop.cpp; the
// journal's part in scan_engine_journal.cpp; the external links' probes in
// scan_engine_external.cpp.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_state.h"
#include "polite/interruptible_wait.h"
#include "polite/polite_limits.h"
#include "types/scan_observer.h"
#include "types/scan_options.h"
#include "types/scan_types.h"
#include "url/link_harvest.h"

namespace pelmox {

class BrowserSession;
class JournalError;
class ScanJournal;
struct FoundLink;
struct PageLoaded;
struct PageProbed;
struct RemoteBrowserSettings;
struct ScanRun;
struct Soft404Probe;
struct TakenUrl;
struct VisitRecord;

// Writes the findings to the path; throws a std::exception with the writer's message.
using ReportWriter = std::function<void(const ScanFindings&, const std::filesystem::path&)>;

class ScanEngine {
public:
    // Throws OptionsError for options that check_scan_options refuses for pace or scope.
    ScanEngine(ScanObserver& observer, ReportWriter write_report, ScanOptions options = {},
               PoliteLimits polite_limits = {});
    ~ScanEngine();
    ScanEngine(const ScanEngine&) = delete;
    ScanEngine& operator=(const ScanEngine&) = delete;

    // Start: ignored (false) while a scan is running. Otherwise clears the stop flag,
    // marks the scan as running, empties the state and seeds the frontier with the
    // normalised start text; crawl() with the same text then runs the scan.
    [[nodiscard]] bool start_scan(const std::string& start_text);
    // Stop, from any thread and at any time: the URL in progress is finished (a pause
    // or a wait for the site ends at once), then the scan ends as one whose frontier
    // ran empty. Logs "Scan stopped.".
    void stop_scan();
    // The scan itself, on the calling thread: browser, loop, close, report. With a
    // journal to resume, the state comes from it first, and a scan that has nothing left
    // to visit starts no browser.
    void crawl(const std::string& start_text);
    // Instead of a scan: the report of the scan kept in the journal at `path`, as it
    // stands, with no browser and the journal left unchanged; ends with scan_ended like
    // a scan. Ignored (false) while a scan is running.
    [[nodiscard]] bool report_from_journal(const std::filesystem::path& path);

    [[nodiscard]] const ScanOptions& options() const { return options_; }
    // Calls of crawl() that have not returned, what each run held gone with it: the
    // window's worker is detached, and whoever destroys the engine can wait for none.
    [[nodiscard]] int crawls_running() const { return crawls_running_; }
    // Written only by the thread in crawl(); read by others only while no scan runs.
    [[nodiscard]] const ScanState& state() const { return state_; }

    std::atomic<bool> stop_flag{false};
    std::atomic<bool> scanning{false};

private:
    // The beginning, the walk and the end of a run (scan_engine_loop.cpp).
    [[nodiscard]] bool begin_run(ScanRun& run);
    [[nodiscard]] bool take_site_access(ScanRun& run);
    void set_up_walk(ScanRun& run);
    [[nodiscard]] std::optional<TakenUrl> take_next_url(ScanRun& run, const std::function<void(TakenUrl)>& skipped);
    void walk_with_one_browser(ScanRun& run);
    [[nodiscard]] bool wait_for_turn(ScanRun& run);
    void finish_run(ScanRun& run);
    void update_stats();

    // The walk with several browsers (scan_engine_browsers.cpp).
    [[nodiscard]] bool start_browsers(ScanRun& run);
    void walk_with_browsers(ScanRun& run);

    // A page or a skip recorded in its turn (scan_engine_record.cpp): the rows, the log
    // lines, the links booked into the frontier, the journal row, the counters.
    [[nodiscard]] VisitRecord begin_visit(const TakenUrl& taken);
    void record_probed(ScanRun& run, const VisitRecord& record, const PageProbed& probed);
    void record_loaded(ScanRun& run, const VisitRecord& record, const PageLoaded& loaded);
    void record_resources(ScanRun& run, const VisitRecord& record, const PageLoaded& loaded);
    void record_failure(const VisitRecord& record, const std::string& message);
    void book_links(ScanRun& run, const VisitRecord& record, const std::vector<FoundLink>& links);
    void record_skip(ScanRun& run, std::string_view url, SkipReason reason);
    // The page's part of --check-anchors (scan_engine_anchors.cpp). Throws JournalError.
    void check_anchors(ScanRun& run, const VisitRecord& record, const PageLoaded& loaded);
    // The soft-404 check (scan_engine_soft_404.cpp): what to ask before the first page (or
    // what an earlier run's answer was), the answer taken, and each page compared with it.
    void prepare_soft_404(ScanRun& run);
    // `probed` and `loaded`: what its visit gave, null for what it did not.
    void take_soft_404_answer(ScanRun& run, const PageProbed* probed, const PageLoaded* loaded);
    // Asks it with the one browser of the walk; false when Stop ended the wait for its turn.
    [[nodiscard]] bool ask_soft_404(ScanRun& run);
    void keep_soft_404_probe(ScanRun& run, const Soft404Probe& probe);
    void check_soft_404(ScanRun& run, const VisitRecord& record, const PageLoaded& loaded);
    [[nodiscard]] bool end_visit(ScanRun& run, const VisitRecord& record);

    // The browser (scan_engine.cpp). Empty when the scan already ended on a browser
    // failure, or when Stop ended the wait for a remote browser (then `stopped_waiting`).
    [[nodiscard]] std::optional<BrowserSession> create_driver(ScanRun& run, bool& stopped_waiting);
    [[nodiscard]] RemoteBrowserSettings remote_settings(const ScanRun& run, const std::atomic<bool>& give_up);
    void fail_browser_start(ScanRun& run, const std::string& error);

    // The two ways a scan ends (scan_engine.cpp): before anything was found, with the
    // outcome and why; or with its report of `findings`, the journal (if any) closed.
    void end_without_report(ScanEnd::Outcome outcome, const std::string& error);
    void end_with_report(const ScanFindings& findings, bool stopped, const std::string& journal_error,
                         const std::string& seed);
    // Why the scan's state holds no visit of `seed`, its normalised start URL; empty when
    // it holds one.
    [[nodiscard]] std::string why_start_unvisited(const std::string& seed, bool stopped) const;
    [[nodiscard]] ScanEnd export_excel(const ScanFindings& findings);

    // The journal's part (scan_engine_journal.cpp): opened, or the state restored from
    // it, before the browser starts; one row per visited URL; closed before the report,
    // with the sheet "Found on" taken from it when asked for.
    [[nodiscard]] bool journaled() const;
    [[nodiscard]] bool open_journal(ScanRun& run);
    [[nodiscard]] bool restore_from(ScanJournal& journal);
    [[nodiscard]] bool journal_visit(ScanRun& run, const VisitRecord& record);
    void close_journal(ScanRun& run, ScanFindings& findings);
    // The sheets taken from the journal ("Found on", and those of the checks), with what
    // they found. Throws JournalError.
    void add_check_findings(ScanJournal& journal, ScanFindings& findings) const;
    void journal_skip(ScanRun& run, std::string_view url, SkipReason reason);
    void fail_journal(ScanRun& run, const JournalError& error);

    // The external links' part (scan_engine_external.cpp): the probes, with the links
    // a resumed scan has not probed yet queued; each status logged, kept and journaled.
    void start_external_probes(ScanRun& run);
    void external_probed(ScanRun& run, std::size_t position, std::string_view url, const StatusValue& status);

    // Stop reaches the browsers of the run in progress through this (wake_walk()).
    void set_walk_waker(std::function<void()> waker);
    void wake_walk();

    // What the options want of each page's harvest besides its links.
    [[nodiscard]] HarvestWants harvest_wants() const { return {options_.check_anchors, options_.detect_soft_404}; }

    void log(const std::string& line) { observer_.log_line(line); }

    ScanObserver& observer_;
    ReportWriter write_report_;
    ScanOptions options_;
    PoliteLimits polite_limits_;
    InterruptibleWait pause_;  // the scan's pauses, which stop_scan() ends
    ScanState state_;
    std::mutex walk_waker_mutex_;
    std::function<void()> walk_waker_;
    std::atomic<int> crawls_running_{0};
};

}  // namespace pelmox
