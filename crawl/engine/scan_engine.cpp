// The scan's Start and Stop, its browser start, its counters and the ends of a scan.

#include "engine/scan_engine.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <utility>

#include "browser/browser_session.h"
#include "engine/scan_option_checks.h"
#include "engine/scan_run.h"
#include "polite/polite_options.h"
#include "types/broken_url.h"
#include "url/url_rules.h"
#include "webdriver/webdriver_endpoint.h"

namespace pelmox {

ScanEngine::ScanEngine(ScanObserver& observer, ReportWriter write_report, ScanOptions options,
                       PoliteLimits polite_limits)
    : observer_(observer), write_report_(std::move(write_report)), options_(std::move(options)),
      polite_limits_(polite_limits)
{
    // Checks the member, because the parameter was moved from in the initialiser list. A throw
    // here means no engine comes into being.
    check_polite_options(options_);
}

ScanEngine::~ScanEngine() = default;

bool ScanEngine::start_scan(const std::string& start_text)
{
    if (scanning) return false;
    // Cleared before the scan counts as running, so a Stop left over from the previous scan cannot
    // end this one.
    stop_flag = false;
    scanning = true;
    // Depths cost memory, so they are kept only for a limit on them.
    state_.reset(options_.max_depth.has_value());
    // The frontier holds normalised addresses, and why_start_unvisited() later looks the start up
    // by its normalised form.
    state_.queue.push_back(normalize_url(start_text));
    return true;
}

void ScanEngine::stop_scan()
{
    // The flag goes up before either wake, so a wait that ends because of them already finds it
    // set.
    stop_flag = true;
    pause_.wake();
    wake_walk();
    log("Scan stopped.");
}

void ScanEngine::set_walk_waker(std::function<void()> waker)
{
    // The waker also runs under this mutex, so once a replacement returns, the old waker is
    // neither running nor about to run. What it captured can then be destroyed. A waker that
    // called back into either method would deadlock.
    std::lock_guard lock(walk_waker_mutex_);
    walk_waker_ = std::move(waker);
}

void ScanEngine::wake_walk()
{
    std::lock_guard lock(walk_waker_mutex_);
    if (walk_waker_) walk_waker_();
}

void ScanEngine::update_stats()
{
    const ScanCounts counts = state_.counts();
    observer_.counters_changed(counters_text(counts), counts);
}

// An empty result has two meanings. After a failed start the scan has already ended through
// fail_browser_start(); with `stopped_waiting` set it has not, and the caller still has to end it.
// The flag is only ever raised here, so the caller passes it in as false.
std::optional<BrowserSession> ScanEngine::create_driver(ScanRun& run, bool& stopped_waiting)
{
    try {
        log("Initializing browser...");
        std::optional<BrowserSession> session;
        if (options_.webdriver_url.empty()) {
            session.emplace(BrowserSession::start(options_.user_agent.value_or(""), run.site, options_.check_resources));
        } else {
            // Built inside the try, so an endpoint that cannot be parsed ends the scan as a failed
            // browser start.
            RemoteBrowserSettings settings = remote_settings(run, stop_flag);
            log("WebDriver endpoint: " + settings.endpoint.url);
            session.emplace(BrowserSession::start_remote(std::move(settings)));
        }
        log("Browser ready.");
        return session;
    } catch (const BrowserWaitStopped&) {
        // Stop came while a Grid had no browser free: the scan ends as a stopped one.
        stopped_waiting = true;
        return std::nullopt;
    } catch (const std::exception& e) {
        fail_browser_start(run, e.what());
        return std::nullopt;
    }
}

void ScanEngine::fail_browser_start(ScanRun& run, const std::string& error)
{
    log("[FATAL] Driver init failed: " + error);
    observer_.browser_failed("Driver Error", error);
    run.journal.reset();  // kept as it is, to be resumed once a browser starts
    // Comes last: it clears `scanning`, and by then this run has let go of its journal.
    end_without_report(ScanEnd::Outcome::browser_failed, error);
}

// A session on the endpoint of the options; the wait for a browser ends once `give_up` is set.
RemoteBrowserSettings ScanEngine::remote_settings(const ScanRun& run, const std::atomic<bool>& give_up)
{
    RemoteBrowserSettings settings;
    settings.endpoint = parse_webdriver_endpoint(options_.webdriver_url);
    settings.new_session_timeout = std::chrono::seconds(options_.webdriver_wait_seconds);
    // Kept as a pointer, so the flag must outlive every use of these settings.
    settings.stop = &give_up;
    settings.log = [this](const std::string& line) { log(line); };
    settings.user_agent = options_.user_agent.value_or("");
    settings.site = run.site;
    settings.resource_log = options_.check_resources;
    return settings;
}

void ScanEngine::end_without_report(ScanEnd::Outcome outcome, const std::string& error)
{
    // Cleared before the observer hears of the end, so it can start the next scan from within
    // scan_ended().
    scanning = false;
    observer_.scan_ended({outcome, {}, error});
}

void ScanEngine::end_with_report(const ScanFindings& findings, bool stopped, const std::string& journal_error,
                                 const std::string& seed)
{
    // Before Start is accepted again, which empties the state.
    std::string start_unvisited = why_start_unvisited(seed, stopped);
    scanning = false;
    // A new Start may reset `state_` from here on, so the rest takes its data from `findings`. A
    // failed write comes back as an outcome, not an exception, so the counts are still filled in
    // and the observer is still told.
    ScanEnd end = export_excel(findings);
    end.stopped = stopped;
    end.broken = count_broken(findings);
    if (findings.external_checked) end.broken_external = count_broken_external(findings);
    end.checks = count_checks(findings);
    end.journal_error = journal_error;
    end.start_unvisited = std::move(start_unvisited);
    observer_.scan_ended(end);
}

std::string ScanEngine::why_start_unvisited(const std::string& seed, bool stopped) const
{
    if (state_.visited.contains(seed)) return {};
    std::string why = "the start URL " + seed + " was not visited: ";
    if (state_.skipped.contains(seed)) {
        for (std::size_t i = 0; i < state_.skipped.size(); ++i) {
            // Reasons are stored by position, parallel to the skipped addresses: if the seed is
            // third in `skipped`, its reason is at index 2.
            if (state_.skipped.at(i) != seed) continue;
            const SkipReason reason = state_.skip_reasons.at(i);
            return why + (reason == SkipReason::robots ? std::string("robots.txt keeps it out")
                                                       : std::string("skipped (") + skip_reason_text(reason) + ")");
        }
    }
    return why + (stopped ? "the scan was stopped before it" : "the scan ended before it");
}

ScanEnd ScanEngine::export_excel(const ScanFindings& findings)
{
    ScanEnd end;
    std::filesystem::path path = options_.report_path;
    try {
        // The clock names the report only when a workbook is wanted and no path was given; a given
        // path is kept.
        if (options_.workbook && path.empty()) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            path = report_file_name(local);
        }
        if (options_.workbook) {
            path = std::filesystem::absolute(path);
            // A report named by the clock may still meet the journal's name.
            check_report_apart_from_journal(path, nullptr, options_.journal, "--journal");
            check_report_apart_from_journal(path, nullptr, options_.resume, "--resume");
        }
        // Set before the write, so a report that fails to be written still carries its path.
        end.report = path;
        write_report_(findings, path);
    } catch (const std::exception& e) {
        // Without a workbook the writer's message names the file that failed.
        log("[ERROR] " + (options_.workbook ? path.string() + kLogArrow : std::string()) + e.what());
        end.outcome = ScanEnd::Outcome::report_failed;
        end.error = e.what();
        return end;
    }
    if (options_.workbook) log("EXCEL SAVED" + std::string(kLogArrow) + path.string());
    return end;
}

}  // namespace pelmox
