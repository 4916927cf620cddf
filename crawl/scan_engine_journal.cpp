// The scan's journal as the engine keeps it: opened before the browser starts (or the
// state restored from it), one row after every visited URL, closed before the report,
// which may take the sheet "Found on" from it.

#include <exception>
#include <string>
#include <utility>

#include "broken_url.h"
#include "found_on.h"
#include "polite_rules.h"
#include "scan_engine.h"
#include "scan_journal.h"
#include "url_rules.h"

namespace pelmox {

// The "Found on" sheet is read from a journal, so asking for it alone is enough to need one;
// open_journal then makes a temporary journal.
bool ScanEngine::journaled() const
{
    return !options_.journal.empty() || !options_.resume.empty() || options_.found_on;
}

// After `failed` the scan is already over: the journal is released, `scanning` is false and
// scan_ended has been sent, so the caller must not end it again.
ScanEngine::JournalStart ScanEngine::open_journal(const std::string& start_text)
{
    frontier_taken_ = 0;
    journal_error_.clear();
    const bool resuming = !options_.resume.empty();
    bool restored = false;
    try {
        if (!resuming) {
            const std::string seed = normalize_url(start_text);
            journal_ = options_.journal.empty() ? ScanJournal::create_temporary(start_text, seed)
                                                : ScanJournal::create(options_.journal, start_text, seed);
            return JournalStart::ready;
        }
        journal_ = ScanJournal::open(options_.resume, ScanJournal::Purpose::resume);
        // Compared before restore_from, so a journal of another start leaves the engine's lists
        // untouched.
        check_resumed_start(journal_->path(), journal_->start_text(), start_text);
        const bool work_left = restore_from(*journal_);
        // Set ahead of make_writable: a failure there is reported as journal_failed, while one in
        // opening, checking or restoring is reported as journal_rejected.
        restored = true;
        journal_->make_writable();
        log("Resuming the scan kept in " + options_.resume.string() + ": " + std::to_string(visited.size()) +
            " URLs visited");
        update_stats();
        return work_left ? JournalStart::ready : JournalStart::nothing_left;
    } catch (const JournalError& e) {
        journal_.reset();
        log("[ERROR] " + e.path().string() + kLogArrow + e.reason());
        scanning = false;
        // A journal that cannot be resumed was the user's choice; one that cannot be
        // written is the machine's failure.
        const auto outcome =
            resuming && !restored ? ScanEnd::Outcome::journal_rejected : ScanEnd::Outcome::journal_failed;
        observer_.scan_ended({outcome, {}, e.what()});
        return JournalStart::failed;
    }
}

// The state as it was after the journal's last visit: the frontier from the entry taken
// next, which may be the URL then in progress. Whether any of it is still to be visited.
bool ScanEngine::restore_from(ScanJournal& journal)
{
    visited.clear();
    results.clear();
    external.clear();
    external_status.clear();
    files.clear();
    issues.clear();
    skipped.clear();
    skip_reasons.clear();
    queue = UrlQueue(options_.max_depth.has_value());

    const std::uint64_t head = journal.frontier_taken();
    // With nothing taken yet, the seed itself is still waiting, at depth 0.
    if (head == 0) queue.push_back(journal.seed(), 0);
    std::uint64_t booked_before = 1;  // the seed is entry 0
    journal.read_visits(true, head, [&](const JournalVisit& visit) {
        visited.insert(visit.url);
        if (visit.status) results.push_back({std::string(visit.url), *visit.status});
        if (visit.is_file) files.emplace_back(visit.url);
        if (visit.issue) issues.push_back({std::string(visit.url), visit.issue->message, visit.issue->severity});
        PackedLink link;
        for (LinkListReader found(visit.external); found.next(link);) external.insert(link.url);
        // The count of booked entries runs over the whole scan: a page without new links leaves it
        // equal, but it cannot fall.
        if (visit.frontier_booked < booked_before)
            throw JournalError(journal.path(), "damaged: its frontier shrinks");
        // When the count does not pass `head`, this visit's links were all taken from the frontier
        // before, so there is no need to read them again.
        if (visit.frontier_booked > head) {
            if (queue.has_depths() && !visit.depth)
                throw JournalError(journal.path(), "keeps no depths of its URLs: resume it without --max-depth");
            const std::uint32_t depth = visit.depth.value_or(0);
            // Stays at the largest value, since adding 1 there would wrap round to 0 and make the
            // deepest links look like the seed.
            const std::uint32_t link_depth = depth == UINT32_MAX ? depth : depth + 1;
            std::uint64_t position = booked_before;
            for (LinkListReader links(visit.links); links.next(link);) {
                if (!link.booked) continue;
                // Entries before `head` were taken already. With head 3 and a first visit that
                // booked 3 links, these are entries 1, 2 and 3: only the last is queued, and
                // `position` ends at 4, which must equal frontier_booked.
                if (position++ >= head) queue.push_back(link.url, link_depth);
            }
            if (position != visit.frontier_booked)
                throw JournalError(journal.path(), "damaged: a visit's links do not match its frontier");
        }
        booked_before = visit.frontier_booked;
    });
    frontier_taken_ = head;
    journal.read_skipped([&](std::string_view url, SkipReason reason) {
        // skip_reasons runs parallel to `skipped`, so a repeated URL must add to neither, or later
        // reasons would belong to the wrong URLs.
        if (skipped.insert(url).second) skip_reasons.push_back(reason);
    });
    journal.read_external_probes([&](std::uint64_t position, const StatusValue& status) {
        if (position >= external.size()) throw JournalError(journal.path(), "damaged: a probe of no external link");
        // Probes need not come in the order of the links. Positions passed over stay without a
        // status, and start_external_probes adds those again.
        if (external_status.size() <= position) external_status.resize(position + 1);
        external_status[position] = status;
    });

    // A queue with entries does not prove that work is left, since a waiting URL may already have
    // been visited or skipped.
    for (const std::string_view url : queue)
        if (!visited.contains(url) && !skipped.contains(url)) return true;
    return false;
}

// `start` holds the sizes of the lists from before the visit, so a list that has grown shows what
// this visit added. Call it before anything else is appended, because the last element is taken as
// the visit's own. False means that the row was not kept.
bool ScanEngine::journal_visit(const std::string& url, const VisitStart& start)
{
    JournalVisit visit;
    visit.url = url;
    if (results.size() > start.results) visit.status = &results.back().status;
    visit.is_file = files.size() > start.files;
    if (issues.size() > start.issues) visit.issue = &issues.back();
    visit.frontier_taken = frontier_taken_;
    // Entries taken plus entries waiting gives those ever booked: 3 taken and 5 waiting make 8.
    // restore_from relies on this sum to number the links.
    visit.frontier_booked = frontier_taken_ + queue.size();
    if (queue.has_depths()) visit.depth = start.depth;
    try {
        journal_->append_visit(visit);
        return true;
    } catch (const JournalError& e) {
        fail_journal(e);
        return false;
    }
}

void ScanEngine::journal_skip(std::string_view url, SkipReason reason)
{
    try {
        journal_->append_skipped(url, reason);
    } catch (const JournalError& e) {
        // As when a visit cannot be kept: the scan stops here, with its report.
        fail_journal(e);
        stop_flag = true;
    }
}

// Only logs and remembers the error. Stopping is left to the callers: journal_visit returns false,
// and journal_skip raises stop_flag.
void ScanEngine::fail_journal(const JournalError& error)
{
    log("[ERROR] " + error.path().string() + kLogArrow + error.reason());
    journal_error_ = error.what();
}

// Needs the journal still open when the sheet is wanted, as its rows are read from there. A
// failure costs that sheet alone; the other findings stay.
void ScanEngine::close_journal(ScanFindings& findings)
{
    if (options_.found_on) {
        try {
            findings.optional_sheets.push_back(found_on_sheet(*journal_, findings));
        } catch (const JournalError& e) {
            fail_journal(e);
        }
    }
    journal_.reset();
}

// False only when a scan is running. A journal that cannot be read still returns true, and its
// failure reaches the caller through scan_ended.
bool ScanEngine::report_from_journal(const std::filesystem::path& path)
{
    if (scanning) return false;
    // Held while restore_from replaces the engine's lists, so that start_scan refuses to begin in
    // the meantime.
    scanning = true;
    stop_flag = false;
    journal_error_.clear();
    ScanFindings findings;
    bool work_left = false;
    try {
        const std::unique_ptr<ScanJournal> journal = ScanJournal::open(path, ScanJournal::Purpose::report);
        work_left = restore_from(*journal);
        findings = {results, issues, {external.begin(), external.end()}, files, {}, skipped_list(),
                    can_skip(options_) || !skipped.empty()};
        add_external_statuses(findings);
        if (options_.summary) findings.summary = ScanSummary{journal->start_text()};
        if (options_.found_on) findings.optional_sheets.push_back(found_on_sheet(*journal, findings));
    } catch (const JournalError& e) {
        log("[ERROR] " + e.path().string() + kLogArrow + e.reason());
        scanning = false;
        observer_.scan_ended({ScanEnd::Outcome::journal_rejected, {}, e.what()});
        return true;
    }
    update_stats();
    scanning = false;

    ScanEnd end = export_excel(findings);
    // URLs still waiting mean that the journaled scan did not finish, so its report is marked as
    // that of a stopped scan.
    end.stopped = work_left;
    end.broken = count_broken(findings);
    if (findings.external_checked) end.broken_external = count_broken_external(findings);
    observer_.scan_ended(end);
    return true;
}

}  // namespace pelmox
