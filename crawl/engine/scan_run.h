#pragma once
// What one run of ScanEngine::crawl() holds besides the scan's collections: its start,
// its browsers, its journal, and what the options add to its walk. Nothing here is
// shared with another run, not even with a scan started while this one writes its report.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "browser/browser_session.h"
#include "credentials/site_credentials.h"
#include "engine/browser_pool.h"
#include "journal/scan_journal.h"
#include "polite/crawl_scope.h"
#include "polite/external_probes.h"
#include "polite/polite_probe.h"
#include "polite/site_pace.h"
#include "url/soft_404_rules.h"

namespace pelmox {

// An entry taken from the frontier that is to be recorded in its turn: a page to visit,
// or a URL an option keeps out.
struct TakenUrl {
    std::string url;
    std::uint32_t depth = 0;
    std::uint64_t frontier_taken = 0;  // entries taken from the frontier by then, this one included
    std::optional<SkipReason> skip{};
};

// The page a site answers addresses that do not exist with (--detect-soft-404): the
// address asked, and either where it redirected (a normalised URL) or how it looks.
struct Soft404Page {
    std::string address;
    bool redirected = false;
    std::string document_url;
    PageLikeness likeness;
};

// A page being recorded: what the scan held when its recording began, so that its
// journal row can tell what the page added.
struct VisitRecord {
    TakenUrl taken;
    std::size_t results = 0, files = 0, issues = 0, resources = 0;
};

struct ScanRun {
    explicit ScanRun(std::string text) : start_text(std::move(text)) {}

    std::string start_text;
    std::string base_domain;  // the start text's authority, which links are compared with
    // The site's headers and cookies for the probe's and the browsers' requests to its
    // origin; null when the options give none.
    std::shared_ptr<const SiteCredentials> site;
    std::chrono::system_clock::time_point started = std::chrono::system_clock::now();
    // URLs visited by the runs that a resumed scan continues.
    std::size_t visited_before = 0;
    // Whether anything is left to visit: a resumed scan may have nothing, and then
    // starts no browser.
    bool browse = true;
    // One browser on this thread (several are in `pool`, below).
    std::optional<BrowserSession> browser;

    std::unique_ptr<ScanJournal> journal;
    std::string journal_error;  // why the journal stopped being written; empty: it did not

    // Which URLs may be visited, the probe and the pace of the site's pages, and the
    // probes of the external links when they are checked (the host of the site's own
    // requests beside them).
    std::optional<CrawlScope> scope;
    std::optional<PoliteProbe> probe;
    std::optional<SitePace> pace;
    std::optional<ExternalProbes> external_probes;
    std::string site_host;

    // With several browsers, entries taken but not yet recorded, which the frontier's
    // next entries are checked against as if they were recorded: the pages begun and
    // the URLs to be skipped.
    std::unordered_set<std::string> pages_begun;
    std::unordered_set<std::string> skips_taken;

    // The soft-404 check: the address still to be asked before the first page (empty once
    // asked, or when it is not), and the site's not-found page once known.
    std::string soft_404_address;
    std::optional<Soft404Page> soft_404_page;

    bool first_url = true;    // the next URL taken is the start URL
    bool resource_log_unread = false;  // a page's log could not be read, which the log told once
    bool cut_short = false;   // Stop ended a pause before a URL that was taken

    // Several browsers, each on a thread of its own, and why those that did not start
    // failed. Last, so that its threads, which use the parts above, end first.
    std::vector<std::string> start_failures;
    std::unique_ptr<BrowserPool> pool;
};

}  // namespace pelmox
