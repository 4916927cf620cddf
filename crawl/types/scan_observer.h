#pragma once
// How a scan tells its front end what happens. Every call comes from the thread that
// runs the scan, but stop_scan()'s line, which comes from the thread that stops it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "types/scan_types.h"

namespace pelmox {

// The sizes of the scan's collections after a URL.
struct ScanCounts {
    std::size_t urls = 0;  // visited, which equals the result rows
    std::size_t frontier = 0;
    std::size_t external = 0;
    std::size_t files = 0;
    std::size_t issues = 0;
};

// "URLs: n | External: n | Files: n | Issues: n"; the frontier is not shown.
[[nodiscard]] std::string counters_text(const ScanCounts& counts);

// How a scan ended.
struct ScanEnd {
    enum class Outcome {
        start_text_rejected,  // no authority (or, with headers or cookies, no origin) could be taken from the
                              // start text, or its headers or cookie file could not be read; no browser
        browser_failed,       // the browser did not start; no report
        report_saved,
        report_failed,
        journal_rejected,  // the journal to resume or report is no journal, damaged, held or of another site
        journal_failed,    // the journal could not be created or opened for writing; no browser
    };
    Outcome outcome = Outcome::report_saved;
    std::filesystem::path report;  // the workbook's full path, saved or not; empty without one
    std::string error;             // why the start, the browser, the journal or the report failed
    bool stopped = false;          // Stop ended the walk before the frontier ran empty, or the
                                   // external links' probes before the last one
    std::size_t broken = 0;        // URLs with an issue, or a status of ERR or 400 and above
    // With external links checked: those whose status is ERR or 400 and above.
    std::optional<std::size_t> broken_external{};
    CheckCounts checks{};
    std::string journal_error{};   // the journal failed mid-scan, which then stopped; empty: it did not
    // Why the report holds no visit of the start URL ("the start URL … was not visited:
    // robots.txt keeps it out"), so that nothing of the site was checked; empty when it was
    // visited, or the scan ended before it without a report.
    std::string start_unvisited{};
};

class ScanObserver {
public:
    virtual ~ScanObserver() = default;
    // One line of the scan's log, without a line feed.
    virtual void log_line(const std::string& line) = 0;
    // After every processed URL: the counters text and the counts it shows.
    virtual void counters_changed(const std::string& text, const ScanCounts& counts) = 0;
    // The browser could not start: a title and the failure's message, for a box.
    virtual void browser_failed(const std::string& title, const std::string& message) = 0;
    // The scan is over; nothing is reported after this.
    virtual void scan_ended(const ScanEnd& end) = 0;
};

}  // namespace pelmox
