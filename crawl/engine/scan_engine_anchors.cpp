// The check of the links' fragments (--check-anchors), as each page is recorded: the
// page's names go to the journal, the earlier pages' links waiting for it are judged, and
// its own links with a fragment are judged at once when the page linked was recorded
// already, or left waiting for it. Nothing of it stays in memory between pages.

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "engine/scan_engine.h"
#include "engine/scan_run.h"
#include "url/anchor_rules.h"

namespace pelmox {
namespace {

// Whether the sorted `names` hold the fragment, as written or decoded.
bool names_hold(const std::vector<std::string>& names, std::string_view fragment)
{
    const std::string_view name = element_part(fragment);
    return std::binary_search(names.begin(), names.end(), name) ||
           std::binary_search(names.begin(), names.end(), decode_fragment(name));
}

}  // namespace

void ScanEngine::check_anchors(ScanRun& run, const VisitRecord& record, const PageLoaded& loaded)
{
    ScanJournal& journal = *run.journal;
    const std::string& page = record.taken.url;
    // Only a page that was read and whose status is not broken has names to check
    // against: the others' links are not checked. Nor are those to a file (its address
    // ends in an extension) that has no names at all: a PDF or an image, which the browser
    // shows in a document of its own, not ".html" pages, which have.
    const bool has_result = state_.results.size() > record.results;
    const bool is_file = state_.files.size() > record.files;
    const bool readable = loaded.parsed && has_result && !is_broken(state_.results.back().status) &&
                          (!is_file || !loaded.names.empty());
    const auto log_missing = [this](std::string_view target, std::string_view fragment, std::string_view on) {
        std::string line = "[ANCHOR] ";
        line.append(target).append("#").append(fragment).append(kLogArrow).append("missing (on ").append(on).append(")");
        log(line);
    };

    journal.read_pending_anchors(page, [&](const JournalAnchor& anchor) {
        if (!readable) return journal.note_resolved(anchor.seq, AnchorVerdict::not_checked);
        if (names_hold(loaded.names, anchor.fragment)) return journal.note_resolved(anchor.seq, AnchorVerdict::pending);
        journal.note_resolved(anchor.seq, AnchorVerdict::missing);
        log_missing(page, anchor.fragment, anchor.page);
    });

    std::set<std::pair<std::string_view, std::string_view>> judged;  // each (page linked, fragment) once a page
    for (const FoundLink& link : loaded.links) {
        if (!link.on_site || !link.fragment) continue;
        const std::string& fragment = *link.fragment;
        const FragmentKind kind = fragment_kind(fragment);
        if (kind == FragmentKind::top) continue;
        if (!judged.emplace(link.url, fragment).second) continue;
        AnchorVerdict verdict = AnchorVerdict::not_checked;
        if (kind == FragmentKind::name) {
            std::optional<bool> holds;
            if (link.url == page) {
                if (readable) holds = names_hold(loaded.names, fragment);
            } else if (state_.visited.contains(link.url)) {
                const std::string_view name = element_part(fragment);
                holds = journal.page_has_name(link.url, name, decode_fragment(name));
            } else if (!state_.skipped.contains(link.url)) {
                verdict = AnchorVerdict::pending;
            }
            if (holds && *holds) continue;
            if (holds) {
                verdict = AnchorVerdict::missing;
                log_missing(link.url, fragment, page);
            }
        }
        journal.note_anchor(link.url, fragment, verdict);
    }
    if (readable) journal.note_page_names(loaded.names);
}

}  // namespace pelmox
