// A page or a skip recorded in its turn, which is the frontier's order whatever the
// number of browsers: its rows and log lines, the links it books into the frontier and
// the verdicts on them, its journal row, the counters, and the external links' probes
// then due.

#include <exception>
#include <string>
#include <utility>

#include "engine/scan_engine.h"
#include "engine/scan_run.h"
#include "journal/journal_file.h"

namespace pelmox {

VisitRecord ScanEngine::begin_visit(const TakenUrl& taken)
{
    state_.visited.insert(taken.url);
    return {taken, state_.results.size(), state_.files.size(), state_.issues.size(), state_.resources.size()};
}

void ScanEngine::record_probed(ScanRun& run, const VisitRecord& record, const PageProbed& probed)
{
    const std::string& url = record.taken.url;
    // Appended piece by piece: `"[" + text` trips a false -Wrestrict in g++ 12 at -O3.
    std::string status_line = "[";
    status_line.append(status_text(probed.status)).append("] ").append(url);
    run.pace->record(probed.status);
    state_.results.push_back({url, probed.status});
    log(status_line);

    if (probed.is_file) {
        state_.files.push_back(url);
        log("[FILE] " + url);
    }
    if (probed.failure) record_failure(record, *probed.failure);
}

void ScanEngine::record_loaded(ScanRun& run, const VisitRecord& record, const PageLoaded& loaded)
{
    record_resources(run, record, loaded);
    std::optional<std::string> failure = loaded.failure;
    try {
        book_links(run, record, loaded.links);
    } catch (const std::exception& e) {
        // A verdict that could not be given ends the page there, as a link that cannot
        // be resolved does.
        failure = e.what();
    }
    if (options_.check_anchors && run.journal) {
        try {
            check_anchors(run, record, loaded);
        } catch (const JournalError& e) {
            // As when a visit cannot be kept: the scan stops here, with its report.
            fail_journal(run, e);
            stop_flag = true;
        }
    }
    if (failure) record_failure(record, *failure);
    if (run.soft_404_page && run.journal) check_soft_404(run, record, loaded);
}

void ScanEngine::record_resources(ScanRun& run, const VisitRecord& record, const PageLoaded& loaded)
{
    if (loaded.resources_unread && !run.resource_log_unread) {
        // Once a scan: an endpoint without the log would say the same on every page.
        run.resource_log_unread = true;
        log("[RESOURCES] " + record.taken.url + kLogArrow + "the browser's log cannot be read (" +
            *loaded.resources_unread + "); the subresources of such pages are not checked");
    }
    for (const FailedResource& resource : loaded.resources) {
        state_.resources.push_back(resource);
        std::string line = "[RESOURCE ";
        line.append(status_text(resource.status)).append("] ").append(resource.url);
        line.append(" (on ").append(resource.page).append(")");
        log(line);
    }
}

void ScanEngine::record_failure(const VisitRecord& record, const std::string& message)
{
    state_.issues.push_back({record.taken.url, message});
    log("[ERROR] " + record.taken.url + kLogArrow + message);
}

// Books the page's links: on the site, to the frontier one step deeper unless visited,
// skipped, or out of the scope; any other to the external set.
void ScanEngine::book_links(ScanRun& run, const VisitRecord& record, const std::vector<FoundLink>& links)
{
    ScanState& state = state_;
    const std::uint32_t depth = record.taken.depth;
    const std::uint32_t link_depth = depth == UINT32_MAX ? depth : depth + 1;
    for (const FoundLink& link : links) {
        if (link.on_site) {
            if (state.visited.contains(link.url) || state.skipped.contains(link.url)) {
                if (run.journal) run.journal->note_link(link.url, false);
                continue;
            }
            const std::optional<SkipReason> reason = run.scope->link_verdict(link.url);
            if (run.journal) run.journal->note_link(link.url, !reason);
            if (reason) record_skip(run, link.url, *reason);
            else state.queue.push_back(link.url, link_depth);
        } else {
            if (run.journal) run.journal->note_external(link.url);
            if (state.external.insert(link.url).second && run.external_probes)
                run.external_probes->add(state.external.size() - 1);
        }
    }
}

void ScanEngine::record_skip(ScanRun& run, std::string_view url, SkipReason reason)
{
    if (!state_.skipped.insert(url).second) return;
    state_.skip_reasons.push_back(reason);
    std::string line = "[SKIP] ";
    line.append(url).append(kLogArrow).append(skip_reason_text(reason));
    log(line);
    if (run.journal) journal_skip(run, url, reason);
}

// The page's journal row, the counters, and the external links' probes that are due.
// False when the walk must end here (the journal failed).
bool ScanEngine::end_visit(ScanRun& run, const VisitRecord& record)
{
    const bool kept = !run.journal || journal_visit(run, record);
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

}  // namespace pelmox
