#pragma once
// One scan of one site: its state, its loop, its browser session and its report. The
// engine knows no window and no terminal; it reports through a ScanObserver.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser_session.h"
#include "journal_file.h"
#include "interruptible_wait.h"
#include "polite_limits.h"
#include "scan_observer.h"
#include "scan_options.h"
#include "scan_types.h"
#include "url_store.h"

namespace pelmox {

class ExternalProbes;
class ScanJournal;

// Writes the findings to the path; throws a std::exception with the writer's message.
using ReportWriter = std::function<void(const ScanFindings&, const std::filesystem::path&)>;

struct PoliteScan;

class ScanEngine {
public:
    // Throws OptionsError for options that check_scan_options refuses for pace or scope.
    ~ScanEngine();
    ScanEngine(ScanObserver& observer, ReportWriter write_report, ScanOptions options = {},
               PoliteLimits polite_limits = {});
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

    std::atomic<bool> stop_flag{false};
    std::atomic<bool> scanning{false};
    // Written only by the thread in crawl(); read by others only while no scan runs.
    // The collections that grow with every link found keep their texts compactly;
    // `external` in the order first found, which is the report's.
    UrlSet visited;
    UrlQueue queue;
    std::vector<UrlResult> results;
    UrlSet external;
    std::vector<std::string> files;
    std::vector<ScanIssue> issues;
    // URLs an option kept from being visited, each once, and why (same order).
    UrlSet skipped;
    std::vector<SkipReason> skip_reasons;
    // With external links checked: the status of each one probed, by its position in
    // `external`; shorter than it when the last ones are not probed yet.
    std::vector<std::optional<StatusValue>> external_status;

private:
    void process_url(const std::string& url, std::uint32_t depth, BrowserSession& driver,
                     const std::string& base_domain, PoliteScan& polite);
    void book_links(const std::string& page_url, std::uint32_t depth, const std::string& page_source,
                    const std::string& base_domain, PoliteScan& polite);
    void skip(std::string_view url, SkipReason reason);
    [[nodiscard]] std::vector<SkippedUrl> skipped_list() const;
    void update_stats();
    // Empty when the scan already ended on a browser failure, or when Stop ended the
    // wait for a remote browser (then `stopped_waiting`).
    [[nodiscard]] std::optional<BrowserSession> create_driver(bool& stopped_waiting);
    [[nodiscard]] BrowserSession start_remote_browser();
    [[nodiscard]] static std::string load_page(const std::string& url, BrowserSession& driver);
    [[nodiscard]] std::string load_page_again(const std::string& url, BrowserSession& driver,
                                              const BrowserSessionLost& lost);
    [[nodiscard]] ScanEnd export_excel(const ScanFindings& findings);

    // The external links' part (scan_engine_external.cpp): the probes, with the links
    // a resumed scan has not probed yet queued; each status logged, kept and journaled.
    void start_external_probes(std::optional<ExternalProbes>& probes);
    void external_probed(std::size_t position, std::string_view url, const StatusValue& status);
    void add_external_statuses(ScanFindings& findings) const;
    void log(const std::string& line) { observer_.log_line(line); }

    // The journal's part (scan_engine_journal.cpp): opened, or the state restored from
    // it, before the browser starts; one row per visited URL; closed before the report,
    // with the sheet "Found on" taken from it when asked for.
    struct VisitStart {
        std::size_t results = 0, files = 0, issues = 0;
        std::uint32_t depth = 0;
    };
    enum class JournalStart { ready, nothing_left, failed };
    [[nodiscard]] bool journaled() const;
    [[nodiscard]] JournalStart open_journal(const std::string& start_text);
    [[nodiscard]] bool restore_from(ScanJournal& journal);
    [[nodiscard]] bool journal_visit(const std::string& url, const VisitStart& start);
    void close_journal(ScanFindings& findings);
    void journal_skip(std::string_view url, SkipReason reason);
    void fail_journal(const JournalError& error);

    ScanObserver& observer_;
    ReportWriter write_report_;
    ScanOptions options_;
    std::unique_ptr<ScanJournal> journal_;
    std::uint64_t frontier_taken_ = 0;  // entries taken from the frontier in this scan
    std::string journal_error_;         // why the journal stopped being written
    PoliteLimits polite_limits_;
    InterruptibleWait pause_;  // the scan's pauses, which stop_scan() ends
};

}  // namespace pelmox
