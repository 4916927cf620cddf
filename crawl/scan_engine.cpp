// The scan's Start and Stop, its browser start, its counters and its report.

#include "scan_engine.h"

#include <ctime>
#include <exception>
#include <utility>

#include "polite_options.h"
#include "url_rules.h"

namespace pelmox {

// Gives for example "URLs: 12 | External: 3 | Files: 1 | Issues: 0". The queue's length, which
// update_stats also counts, is not in the text.
std::string counters_text(const ScanCounts& counts)
{
    return "URLs: " + std::to_string(counts.urls) + " | External: " + std::to_string(counts.external) +
           " | Files: " + std::to_string(counts.files) + " | Issues: " + std::to_string(counts.issues);
}

ScanEngine::ScanEngine(ScanObserver& observer, ReportWriter write_report, ScanOptions options,
                       PoliteLimits polite_limits)
    : observer_(observer), write_report_(std::move(write_report)), options_(std::move(options)),
      polite_limits_(polite_limits)
{
    // Checks the member, because the parameter `options` has already been moved from.
    check_polite_options(options_);
}

// Only prepares the state and queues the start URL; it visits nothing itself. False means that a
// scan is running, and then nothing has been changed.
bool ScanEngine::start_scan(const std::string& start_text)
{
    if (scanning) return false;
    stop_flag = false;
    scanning = true;

    visited.clear();
    results.clear();
    external.clear();
    files.clear();
    issues.clear();
    skipped.clear();
    skip_reasons.clear();
    // Depths cost memory, so they are kept only for a limit on them.
    queue = UrlQueue(options_.max_depth.has_value());
    queue.push_back(normalize_url(start_text));
    return true;
}

void ScanEngine::stop_scan()
{
    // Set before the wake, so that a walk roused from its pause already finds the flag set.
    stop_flag = true;
    pause_.wake();
    log("Scan stopped.");
}

void ScanEngine::update_stats()
{
    const ScanCounts counts{visited.size(), queue.size(), external.size(), files.size(), issues.size()};
    observer_.counters_changed(counters_text(counts), counts);
}

// On nullopt the scan has already been ended here: `scanning` is false and the observer has been
// told, so the caller only has to return.
std::optional<BrowserSession> ScanEngine::create_driver()
{
    try {
        log("Initializing browser...");
        BrowserSession session = BrowserSession::start(options_.user_agent.value_or(""));
        log("Browser ready.");
        return session;
    } catch (const std::exception& e) {
        log(std::string("[FATAL] Driver init failed: ") + e.what());
        observer_.browser_failed("Driver Error", e.what());
        scanning = false;
        observer_.scan_ended({ScanEnd::Outcome::browser_failed, {}, e.what()});
        return std::nullopt;
    }
}

ScanEnd ScanEngine::export_excel(const ScanFindings& findings)
{
    ScanEnd end;
    // Declared outside the try so that the catch block can name the path in the log.
    std::filesystem::path path = options_.report_path;
    try {
        if (path.empty()) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            // localtime_r fills a local variable, where localtime would share one buffer between
            // threads.
            localtime_r(&now, &local);
            path = report_file_name(local);
        }
        path = std::filesystem::absolute(path);
        // Stored before the writing starts, so a failed report still carries the path that was
        // tried.
        end.report = path;
        write_report_(findings, path);
    } catch (const std::exception& e) {
        log("[ERROR] " + path.string() + kLogArrow + e.what());
        end.outcome = ScanEnd::Outcome::report_failed;
        end.error = e.what();
        return end;
    }
    log("EXCEL SAVED" + std::string(kLogArrow) + path.string());
    return end;
}

}  // namespace pelmox
