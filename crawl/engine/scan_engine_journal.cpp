// The scan's journal as the engine keeps it: opened before the browser starts (or the
// state restored from it), one row after every visited URL, closed before the report,
// which may take the sheet "Found on" from it.

#include <exception>
#include <span>
#include <string>
#include <utility>

#include "engine/scan_engine.h"
#include "engine/scan_run.h"
#include "journal/check_sheets.h"
#include "journal/found_on.h"
#include "journal/scan_journal.h"
#include "types/kept_options.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

// A resumed scan goes on with the options that shaped its report when it was begun (the
// front ends take them from the journal): another value would give another report.
void check_kept_options(const ScanJournal& journal, const ScanOptions& options)
{
    if (!journal.kept_options()) return;
    const KeptOptions& kept = *journal.kept_options();
    if (const KeptOption* changed = first_difference(kept, options))
        throw JournalError(journal.path(), "its scan was begun " + kept_text(*changed, kept_value(kept, *changed)) +
                                               ", and cannot go on " + kept_text(*changed, changed->value(options)));
}

}  // namespace

bool ScanEngine::journaled() const
{
    return !options_.journal.empty() || !options_.resume.empty() || options_.found_on || options_.check_anchors ||
           options_.detect_soft_404;
}

void ScanEngine::add_check_findings(ScanJournal& journal, ScanFindings& findings) const
{
    if (options_.check_anchors) findings.anchors = read_anchor_findings(journal, findings);
    if (options_.detect_soft_404) findings.soft_404s = read_soft_404s(journal);
    if (options_.found_on) findings.optional_sheets.push_back(found_on_sheet(journal, findings));
    if (options_.check_anchors) findings.optional_sheets.push_back(anchors_sheet());
    if (options_.detect_soft_404) findings.optional_sheets.push_back(soft_404_sheet());
}

// A new journal, or the state restored from the one to resume; `run.browse` tells
// whether anything is left to visit. False when the scan ended on the journal.
bool ScanEngine::open_journal(ScanRun& run)
{
    const bool resuming = !options_.resume.empty();
    bool restored = false;
    try {
        if (!resuming) {
            const std::string seed = normalize_url(run.start_text);
            const KeptOptions kept = kept_values(options_);
            run.journal = options_.journal.empty()
                              ? ScanJournal::create_temporary(run.start_text, seed, kept)
                              : ScanJournal::create(options_.journal, run.start_text, seed, kept);
            return true;
        }
        run.journal = ScanJournal::open(options_.resume, ScanJournal::Purpose::resume);
        check_resumed_start(run.journal->path(), run.journal->start_text(), run.start_text);
        check_kept_options(*run.journal, options_);
        if (!run.journal->kept_options())
            log("The journal " + options_.resume.string() + " keeps no options of its scan: those of the command "
                "line apply, and are kept from now on");
        run.browse = restore_from(*run.journal);
        restored = true;
        run.journal->make_writable(kept_values(options_));
        log("Resuming the scan kept in " + options_.resume.string() + ": " + std::to_string(state_.visited.size()) +
            " URLs visited");
        update_stats();
        return true;
    } catch (const JournalError& e) {
        run.journal.reset();
        log("[ERROR] " + e.path().string() + kLogArrow + e.reason());
        // A journal that cannot be resumed was the user's choice; one that cannot be
        // written is the machine's failure.
        end_without_report(resuming && !restored ? ScanEnd::Outcome::journal_rejected
                                                 : ScanEnd::Outcome::journal_failed,
                           e.what());
        return false;
    }
}

// The state as it was after the journal's last visit: the frontier from the entry taken
// next, which may be the URL then in progress. Whether any of it is still to be visited.
bool ScanEngine::restore_from(ScanJournal& journal)
{
    ScanState& state = state_;
    state.reset(options_.max_depth.has_value());

    const std::uint64_t head = journal.frontier_taken();
    if (head == 0) state.queue.push_back(journal.seed(), 0);
    std::uint64_t booked_before = 1;  // the seed is entry 0
    journal.read_visits(true, head, [&](const JournalVisit& visit) {
        state.visited.insert(visit.url);
        if (visit.status) state.results.push_back({std::string(visit.url), *visit.status});
        if (visit.is_file) state.files.emplace_back(visit.url);
        if (visit.issue)
            state.issues.push_back({std::string(visit.url), visit.issue->message, visit.issue->severity});
        PackedLink link;
        for (LinkListReader found(visit.external); found.next(link);) state.external.insert(link.url);
        if (visit.frontier_booked < booked_before)
            throw JournalError(journal.path(), "damaged: its frontier shrinks");
        if (visit.frontier_booked > head) {
            if (state.queue.has_depths() && !visit.depth)
                throw JournalError(journal.path(), "keeps no depths of its URLs: resume it without --max-depth");
            const std::uint32_t depth = visit.depth.value_or(0);
            const std::uint32_t link_depth = depth == UINT32_MAX ? depth : depth + 1;
            std::uint64_t position = booked_before;
            for (LinkListReader links(visit.links); links.next(link);) {
                if (!link.booked) continue;
                if (position++ >= head) state.queue.push_back(link.url, link_depth);
            }
            if (position != visit.frontier_booked)
                throw JournalError(journal.path(), "damaged: a visit's links do not match its frontier");
        }
        booked_before = visit.frontier_booked;
    });
    state.frontier_taken = head;
    journal.read_skipped([&](std::string_view url, SkipReason reason) {
        if (state.skipped.insert(url).second) state.skip_reasons.push_back(reason);
    });
    journal.read_resources([&](FailedResource&& resource) { state.resources.push_back(std::move(resource)); });
    journal.read_external_probes([&](std::uint64_t position, const StatusValue& status) {
        if (position >= state.external.size())
            throw JournalError(journal.path(), "damaged: a probe of no external link");
        if (state.external_status.size() <= position) state.external_status.resize(position + 1);
        state.external_status[position] = status;
    });

    for (const std::string_view url : state.queue)
        if (!state.visited.contains(url) && !state.skipped.contains(url)) return true;
    return false;
}

bool ScanEngine::journal_visit(ScanRun& run, const VisitRecord& record)
{
    JournalVisit visit;
    visit.url = record.taken.url;
    if (state_.results.size() > record.results) visit.status = &state_.results.back().status;
    visit.is_file = state_.files.size() > record.files;
    if (state_.issues.size() > record.issues) visit.issue = &state_.issues.back();
    // The entries taken when this page was; every entry booked so far, which with
    // several browsers is still what one browser would have booked by now, since
    // entries are booked only as pages are recorded.
    visit.frontier_taken = record.taken.frontier_taken;
    visit.frontier_booked = state_.frontier_taken + state_.queue.size();
    if (state_.queue.has_depths()) visit.depth = record.taken.depth;
    visit.resources = std::span(state_.resources).subspan(record.resources);
    try {
        run.journal->append_visit(visit);
        return true;
    } catch (const JournalError& e) {
        fail_journal(run, e);
        return false;
    }
}

void ScanEngine::journal_skip(ScanRun& run, std::string_view url, SkipReason reason)
{
    try {
        run.journal->append_skipped(url, reason);
    } catch (const JournalError& e) {
        // As when a visit cannot be kept: the scan stops here, with its report.
        fail_journal(run, e);
        stop_flag = true;
    }
}

void ScanEngine::fail_journal(ScanRun& run, const JournalError& error)
{
    log("[ERROR] " + error.path().string() + kLogArrow + error.reason());
    run.journal_error = error.what();
}

void ScanEngine::close_journal(ScanRun& run, ScanFindings& findings)
{
    try {
        add_check_findings(*run.journal, findings);
    } catch (const JournalError& e) {
        fail_journal(run, e);
    }
    run.journal.reset();
}

bool ScanEngine::report_from_journal(const std::filesystem::path& path)
{
    if (scanning) return false;
    scanning = true;
    stop_flag = false;
    ScanFindings findings;
    bool work_left = false;
    std::string seed;
    try {
        const std::unique_ptr<ScanJournal> journal = ScanJournal::open(path, ScanJournal::Purpose::report);
        work_left = restore_from(*journal);
        seed = journal->seed();
        findings = state_.findings(options_);
        findings.scan = ScanSummary{journal->start_text()};
        if (options_.summary) findings.summary = findings.scan;
        add_check_findings(*journal, findings);
    } catch (const JournalError& e) {
        log("[ERROR] " + e.path().string() + kLogArrow + e.reason());
        end_without_report(ScanEnd::Outcome::journal_rejected, e.what());
        return true;
    }
    update_stats();
    end_with_report(findings, work_left, {}, seed);
    return true;
}

}  // namespace pelmox
