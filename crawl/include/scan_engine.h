#pragma once
// One scan of one site: its state, its loop, its browser session and its report. The
// engine knows no window and no terminal; it reports through a ScanObserver.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "browser_session.h"
#include "interruptible_wait.h"
#include "polite_limits.h"
#include "scan_observer.h"
#include "scan_options.h"
#include "scan_types.h"
#include "url_store.h"

namespace pelmox {

// Writes the findings to the path; throws a std::exception with the writer's message.
using ReportWriter = std::function<void(const ScanFindings&, const std::filesystem::path&)>;

struct PoliteScan;

class ScanEngine {
public:
    // Throws OptionsError for options that check_scan_options refuses for pace or scope.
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
    // The scan itself, on the calling thread: browser, loop, close, report.
    void crawl(const std::string& start_text);

    [[nodiscard]] const ScanOptions& options() const { return options_; }

    std::atomic<bool> stop_flag{false};
    std::atomic<bool> scanning{false};
    // Written only by the thread in crawl(); read by others only while no scan runs.
    // The two collections that grow with every link found keep their texts compactly.
    UrlSet visited;
    UrlQueue queue;
    std::vector<UrlResult> results;
    std::unordered_set<std::string> external;
    std::vector<std::string> files;
    std::vector<ScanIssue> issues;
    // URLs an option kept from being visited, each once, and why (same order).
    UrlSet skipped;
    std::vector<SkipReason> skip_reasons;

private:
    void process_url(const std::string& url, std::uint32_t depth, BrowserSession& driver,
                     const std::string& base_domain, PoliteScan& polite);
    void book_links(const std::string& page_url, std::uint32_t depth, const std::string& page_source,
                    const std::string& base_domain, PoliteScan& polite);
    void skip(std::string_view url, SkipReason reason);
    [[nodiscard]] std::vector<SkippedUrl> skipped_list() const;
    void update_stats();
    [[nodiscard]] std::optional<BrowserSession> create_driver();
    [[nodiscard]] ScanEnd export_excel(const ScanFindings& findings);
    void log(const std::string& line) { observer_.log_line(line); }

    ScanObserver& observer_;
    ReportWriter write_report_;
    ScanOptions options_;
    PoliteLimits polite_limits_;
    InterruptibleWait pause_;  // the scan's pauses, which stop_scan() ends
};

}  // namespace pelmox
