// The walk of a scan: its beginning (the start address, the journal, the browser and
// what the options add), then one URL at a time from the frontier, each probed, loaded,
// harvested and recorded, until the frontier is empty or Stop was asked for; then its end.

#include <exception>
#include <string>
#include <utility>

#include "engine/scan_engine.h"
#include "engine/scan_run.h"
#include "polite/polite_rules.h"
#include "polite/robots_fetch.h"
#include "url/url_rules.h"

namespace pelmox {

void ScanEngine::crawl(const std::string& start_text)
{
    ScanRun run(start_text);
    if (!begin_run(run)) return;
    while (const std::optional<TakenUrl> taken = take_next_url(run))
        if (!visit(run, *taken)) break;
    finish_run(run);
}

// The start address's authority, the journal and the browser; false when the scan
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
    if (journaled() && !open_journal(run)) return false;
    run.visited_before = state_.visited.size();
    if (run.browse) {
        bool stopped_waiting = false;
        run.browser = create_driver(run, stopped_waiting);
        if (!run.browser && !stopped_waiting) return false;
    }
    set_up_walk(run);
    return true;
}

// What the options add to the walk: which URLs it may visit, its pace, robots.txt, and
// the probes of the external links.
void ScanEngine::set_up_walk(ScanRun& run)
{
    const auto log_line = [this](const std::string& line) { log(line); };
    run.scope.emplace(options_);
    run.pace.emplace(options_, polite_limits_, pause_, stop_flag, log_line);
    if (options_.check_external) {
        run.site_host = host_of(run.start_text);
        start_external_probes(run);
    }
    if (reads_robots(options_)) {
        RobotsRules rules = fetch_robots(run.start_text, options_.user_agent.value_or(""), log_line);
        run.pace->take_crawl_delay(rules.crawl_delay);
        run.scope->obey(std::move(rules));
    }
    run.first_url = state_.frontier_taken == 0;
}

// The next URL to visit, marked visited, once the pace allows it: entries already
// visited or skipped are dropped, and those an option keeps out are skipped on the way.
// Nothing when the frontier is empty, Stop was asked for, or Stop ended the pause.
std::optional<ScanEngine::TakenUrl> ScanEngine::take_next_url(ScanRun& run)
{
    ScanState& state = state_;
    while (run.browser && !state.queue.empty() && !stop_flag) {
        TakenUrl taken{normalize_url(state.queue.front()), state.queue.front_depth()};
        state.queue.pop_front();
        ++state.frontier_taken;
        if (state.visited.contains(taken.url) || state.skipped.contains(taken.url)) continue;
        const std::optional<SkipReason> reason = run.first_url
                                                     ? run.scope->start_verdict(taken.url)
                                                     : run.scope->visit_verdict(taken.depth, state.visited.size());
        run.first_url = false;
        if (reason) {
            skip(run, taken.url, *reason);
            continue;
        }
        if (!run.pace->before_url()) {
            run.cut_short = true;
            return std::nullopt;
        }
        state.visited.insert(taken.url);
        return taken;
    }
    return std::nullopt;
}

// One URL: its steps under the per-URL capture, its journal row, the counters, and the
// external links' probes that are due. False when the walk must end here.
bool ScanEngine::visit(ScanRun& run, const TakenUrl& taken)
{
    const VisitStart start{state_.results.size(), state_.files.size(), state_.issues.size(), taken.depth};
    try {
        process_url(run, taken);
    } catch (const std::exception& e) {
        state_.issues.push_back({taken.url, e.what()});
        log("[ERROR] " + taken.url + kLogArrow + e.what());
    }
    const bool kept = !run.journal || journal_visit(run, taken.url, start);
    update_stats();
    if (!kept) return false;
    if (run.external_probes) {
        // As the walk goes, so that a stopped scan has what was found so far; the
        // site's host keeps its gap from the walk's own requests.
        run.external_probes->note_request(run.site_host);
        run.external_probes->probe_due();
        if (!run.journal_error.empty()) return false;
    }
    return true;
}

// The steps of one address: probe, result row, file, browser, links. Any failure
// propagates to the per-address capture.
void ScanEngine::process_url(ScanRun& run, const TakenUrl& taken)
{
    const std::string& url = taken.url;
    PacedProbe probe = run.pace->probe(url);
    // Appended piece by piece: `"[" + text` trips a false -Wrestrict in g++ 12 at -O3.
    std::string status_line = "[";
    status_line.append(status_text(probe.reply.status)).append("] ").append(url);
    run.pace->after_url(probe.reply.status);
    state_.results.push_back({url, std::move(probe.reply.status)});
    log(status_line);

    if (is_file_url(url)) {
        state_.files.push_back(url);
        log("[FILE] " + url);
    }
    // Stop came while the site was waited for: the page is not loaded.
    if (probe.interrupted) return;

    std::string page_source;
    try {
        page_source = load_page(url, *run.browser);
    } catch (const BrowserSessionLost& lost) {
        page_source = load_page_again(url, *run.browser, lost);
    }
    book_links(run, url, taken.depth, page_source);
}

// Books every link of one loaded page, found at `depth`: same authority to the frontier
// one step deeper unless visited, skipped, or out of the scope; any other to the
// external set. A link that cannot be parsed throws and ends the page.
void ScanEngine::book_links(ScanRun& run, const std::string& page_url, std::uint32_t depth,
                            const std::string& page_source)
{
    ScanState& state = state_;
    const std::uint32_t link_depth = depth == UINT32_MAX ? depth : depth + 1;
    for (const std::string& raw : harvest_links(page_source)) {
        std::string link = normalize_url(resolve_link(page_url, raw));
        if (authority_of(link) == run.base_domain) {
            if (state.visited.contains(link) || state.skipped.contains(link)) {
                if (run.journal) run.journal->note_link(link, false);
                continue;
            }
            const std::optional<SkipReason> reason = run.scope->link_verdict(link);
            if (run.journal) run.journal->note_link(link, !reason);
            if (reason) skip(run, link, *reason);
            else state.queue.push_back(link, link_depth);
        } else {
            if (run.journal) run.journal->note_external(link);
            if (state.external.insert(link).second && run.external_probes)
                run.external_probes->add(state.external.size() - 1);
        }
    }
}

void ScanEngine::skip(ScanRun& run, std::string_view url, SkipReason reason)
{
    if (!state_.skipped.insert(url).second) return;
    state_.skip_reasons.push_back(reason);
    std::string line = "[SKIP] ";
    line.append(url).append(kLogArrow).append(skip_reason_text(reason));
    log(line);
    if (run.journal) journal_skip(run, url, reason);
}

// The end of the walk: the external links still waiting are probed, the browser is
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
    end_with_report(findings, stopped, run.journal_error);
}

}  // namespace pelmox
