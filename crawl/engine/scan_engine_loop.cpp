// The walk of a scan: its beginning (the start address, the journal, the browsers and
// what the options add), then the frontier's entries one after another, each visited or
// skipped and recorded in the frontier's order, until the frontier is empty or Stop was
// asked for; then its end. With one browser, everything happens on this thread, one page
// at a time; with several, scan_engine_browsers.cpp runs the pages and records them here.

#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "engine/scan_engine.h"
#include "engine/scan_run.h"
#include "polite/polite_rules.h"
#include "polite/robots_fetch.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

// A page's outcome recorded as it comes, on the walk's own thread.
class RecordAtOnce : public PageSink {
public:
    using Record = std::function<void(PageEvent)>;
    RecordAtOnce(Record record, SitePace& pace) : record_(std::move(record)), pace_(pace) {}
    void line(const std::string& text) override { record_(text); }
    void probed(PageProbed probed) override { record_(std::move(probed)); }
    void loaded(PageLoaded loaded) override { record_(std::move(loaded)); }
    void hold_site_until(std::chrono::steady_clock::time_point until) override { pace_.hold_until(until); }

private:
    Record record_;
    SitePace& pace_;
};

}  // namespace

void ScanEngine::crawl(const std::string& start_text)
{
    // Counted down once the run, declared after it, is gone.
    struct Running {
        explicit Running(std::atomic<int>& count) : count_(count) { ++count_; }
        ~Running() { --count_; }
        std::atomic<int>& count_;
    } running(crawls_running_);
    ScanRun run(start_text);
    if (!begin_run(run)) return;
    if (run.pool) walk_with_browsers(run);
    else walk_with_one_browser(run);
    finish_run(run);
}

// The start address's authority, the journal and the browsers; false when the scan
// ended on one of them.
bool ScanEngine::begin_run(ScanRun& run)
{
    try {
        run.base_domain = authority_of(run.start_text);
    } catch (const std::exception& e) {
        // No site to compare links with: the scan ends before the browser starts.
        log("[ERROR] " + run.start_text + kLogArrow + e.what());
        end_without_report(ScanEnd::Outcome::start_text_rejected, e.what());
        return false;
    }
    if (!take_site_access(run)) return false;
    if (journaled() && !open_journal(run)) return false;
    run.visited_before = state_.visited.size();
    if (run.browse) {
        if (options_.browsers > 1) {
            if (!start_browsers(run)) return false;
        } else {
            bool stopped_waiting = false;
            run.browser = create_driver(run, stopped_waiting);
            if (!run.browser && !stopped_waiting) return false;
        }
    }
    set_up_walk(run);
    return true;
}

// The site's headers and cookies, read again at each start, so that a scan started later
// from the window takes the cookie file as it is then. False when they cannot be used:
// the scan ends before the browser starts.
bool ScanEngine::take_site_access(ScanRun& run)
{
    if (options_.headers.empty() && options_.cookies.empty()) return true;
    try {
        run.site = std::make_shared<const SiteCredentials>(read_site_access(options_.headers, options_.cookies),
                                                           run.start_text, std::time(nullptr));
    } catch (const CredentialsError& e) {
        log("[ERROR] " + run.start_text + kLogArrow + e.what());
        end_without_report(ScanEnd::Outcome::start_text_rejected, e.what());
        return false;
    }
    log("[ACCESS] " + run.site->summary());
    return true;
}

// What the options add to the walk: which URLs it may visit, its pace, robots.txt, and
// the probes of the external links.
void ScanEngine::set_up_walk(ScanRun& run)
{
    const auto log_line = [this](const std::string& line) { log(line); };
    run.scope.emplace(options_);
    run.probe.emplace(options_, polite_limits_, pause_, stop_flag, run.site);
    run.pace.emplace(options_, polite_limits_, options_.browsers > 1);
    if (options_.check_external) {
        run.site_host = host_of(run.start_text);
        start_external_probes(run);
    }
    if (reads_robots(options_)) {
        RobotsRules rules =
            fetch_robots(run.start_text, RequestSettings{options_.user_agent.value_or(""), run.site}, log_line);
        run.pace->take_crawl_delay(rules.crawl_delay, log_line);
        run.scope->obey(std::move(rules));
    }
    if (run.browse) prepare_soft_404(run);
    run.first_url = state_.frontier_taken == 0;
}

// The frontier's next entry to visit. Entries visited, skipped, or taken already and not
// yet recorded are dropped; those an option keeps out go to `skipped`, in order. Nothing
// once the frontier is empty or Stop was asked for.
std::optional<TakenUrl> ScanEngine::take_next_url(ScanRun& run, const std::function<void(TakenUrl)>& skipped)
{
    ScanState& state = state_;
    while (!state.queue.empty() && !stop_flag) {
        TakenUrl taken{normalize_url(state.queue.front()), state.queue.front_depth()};
        state.queue.pop_front();
        taken.frontier_taken = ++state.frontier_taken;
        if (state.visited.contains(taken.url) || state.skipped.contains(taken.url) ||
            run.pages_begun.contains(taken.url) || run.skips_taken.contains(taken.url))
            continue;
        // Pages begun count as visited: a limit is never passed by pages in progress.
        const std::size_t visited = state.visited.size() + run.pages_begun.size();
        taken.skip =
            run.first_url ? run.scope->start_verdict(taken.url) : run.scope->visit_verdict(taken.depth, visited);
        run.first_url = false;
        if (taken.skip) {
            skipped(std::move(taken));
            continue;
        }
        return taken;
    }
    return std::nullopt;
}

// One page at a time on this thread: each taken, started when the pace allows it,
// visited and recorded as its outcome comes, before the next is taken.
void ScanEngine::walk_with_one_browser(ScanRun& run)
{
    if (!ask_soft_404(run)) {
        run.cut_short = true;
        return;
    }
    while (run.browser) {
        const std::optional<TakenUrl> taken =
            take_next_url(run, [&](TakenUrl skip) { record_skip(run, skip.url, *skip.skip); });
        if (!taken) return;
        if (!wait_for_turn(run)) {
            run.cut_short = true;
            return;
        }
        const VisitRecord record = begin_visit(*taken);
        RecordAtOnce sink(
            [&](PageEvent event) {
                if (const auto* line = std::get_if<std::string>(&event)) log(*line);
                else if (const auto* probed = std::get_if<PageProbed>(&event)) record_probed(run, record, *probed);
                else record_loaded(run, record, std::get<PageLoaded>(event));
            },
            *run.pace);
        visit_page(taken->url, run.base_domain, *run.browser, *run.probe, sink, harvest_wants());
        if (!end_visit(run, record)) return;
    }
}

// The pause before the next page, or the brake's longer one (logged). False when Stop
// ended it; no pause lets the page start whatever Stop did meanwhile.
bool ScanEngine::wait_for_turn(ScanRun& run)
{
    std::optional<std::string> brake_line;
    const auto now = SitePace::Clock::now();
    const auto start = run.pace->next_start(now, brake_line);
    if (brake_line) log(*brake_line);
    if (start <= now) return true;
    return pause_.wait_for(start - now, stop_flag);
}

// The end of the walk: the external links still waiting are probed, the browsers are
// closed, the journal too, and the report is written.
void ScanEngine::finish_run(ScanRun& run)
{
    // A resumed scan with nothing left to visit may keep entries of visited URLs queued.
    bool stopped = (run.browse && !state_.queue.empty()) || run.cut_short;
    // The links whose hosts were not due yet, once the walk is over.
    if (!stopped && run.external_probes && run.journal_error.empty()) stopped = !run.external_probes->probe_all();

    ScanFindings findings = state_.findings(options_);
    findings.scan = ScanSummary{run.start_text, run.started, std::chrono::system_clock::now(),
                                state_.visited.size() - run.visited_before};
    if (options_.summary) findings.summary = findings.scan;
    if (run.browser) {
        try {
            run.browser->close();
        } catch (const std::exception& e) {
            // The findings are kept: the report is still written.
            log(std::string("[ERROR] closing the browser") + kLogArrow + e.what());
        }
        run.browser.reset();
    }
    if (run.journal) close_journal(run, findings);
    end_with_report(findings, stopped, run.journal_error, normalize_url(run.start_text));
}

}  // namespace pelmox
