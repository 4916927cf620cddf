#pragma once
// What one run of ScanEngine::crawl() holds besides the scan's collections: its start,
// its browser, its journal, and what the options add to its walk. Nothing here is shared
// with another run, not even with a scan started while this one writes its report.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "browser/browser_session.h"
#include "journal/scan_journal.h"
#include "polite/crawl_scope.h"
#include "polite/external_probes.h"
#include "polite/polite_pace.h"

namespace pelmox {

struct ScanRun {
    explicit ScanRun(std::string text) : start_text(std::move(text)) {}

    std::string start_text;
    std::string base_domain;  // the start text's authority, which links are compared with
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    // URLs visited by the runs that a resumed scan continues.
    std::size_t visited_before = 0;
    // Whether anything is left to visit: a resumed scan may have nothing, and then
    // starts no browser.
    bool browse = true;
    std::optional<BrowserSession> browser;

    std::unique_ptr<ScanJournal> journal;
    std::string journal_error;  // why the journal stopped being written; empty: it did not

    // Which URLs may be visited, the pace, and the probes of the external links when
    // they are checked (the host of the site's own requests beside them).
    std::optional<CrawlScope> scope;
    std::optional<PolitePace> pace;
    std::optional<ExternalProbes> external_probes;
    std::string site_host;

    bool first_url = true;    // the next URL taken is the start URL
    bool cut_short = false;   // Stop ended a pause before a URL that was taken
};

}  // namespace pelmox
