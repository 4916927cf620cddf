// The crawl loop: one URL at a time from the frontier, each probed, loaded, harvested
// and recorded, until the frontier is empty or Stop was asked for.

#include <exception>
#include <string>
#include <utility>

#include "broken_url.h"
#include "crawl_scope.h"
#include "external_probes.h"
#include "polite_pace.h"
#include "robots_fetch.h"
#include "scan_engine.h"
#include "scan_journal.h"
#include "status_probe.h"
#include "url_rules.h"

namespace pelmox {

// What the options add to one scan: which URLs it may visit, its pace, and the probes
// of its external links when they are checked.
struct PoliteScan {
    CrawlScope scope;
    PolitePace pace;
    std::optional<ExternalProbes> external_probes{};
};

void ScanEngine::skip(std::string_view url, SkipReason reason)
{
    if (!skipped.insert(url).second) return;
    skip_reasons.push_back(reason);
    std::string line = "[SKIP] ";
    line.append(url).append(kLogArrow).append(skip_reason_text(reason));
    log(line);
    if (journal_) journal_skip(url, reason);
}

std::vector<SkippedUrl> ScanEngine::skipped_list() const
{
    std::vector<SkippedUrl> list;
    list.reserve(skip_reasons.size());
    for (std::size_t i = 0; i < skip_reasons.size(); ++i)
        list.push_back({std::string(skipped.at(i)), skip_reasons[i]});
    return list;
}

// Books every link of one loaded page, found at `depth`: same authority to the frontier
// one step deeper unless visited, skipped, or out of the scope; any other to the
// external set. A link that cannot be parsed throws and ends the page.
void ScanEngine::book_links(const std::string& page_url, std::uint32_t depth, const std::string& page_source,
                            const std::string& base_domain, PoliteScan& polite)
{
    const std::uint32_t link_depth = depth == UINT32_MAX ? depth : depth + 1;
    for (const std::string& raw : harvest_links(page_source)) {
        std::string link = normalize_url(resolve_link(page_url, raw));
        if (authority_of(link) == base_domain) {
            if (visited.contains(link) || skipped.contains(link)) {
                if (journal_) journal_->note_link(link, false);
                continue;
            }
            const std::optional<SkipReason> reason = polite.scope.link_verdict(link);
            if (journal_) journal_->note_link(link, !reason);
            if (reason) skip(link, *reason);
            else queue.push_back(link, link_depth);
        } else {
            if (journal_) journal_->note_external(link);
            if (external.insert(link).second && polite.external_probes)
                polite.external_probes->add(external.size() - 1);
        }
    }
}

// The steps of one address; any failure propagates to the per-address capture.
void ScanEngine::process_url(const std::string& url, std::uint32_t depth, BrowserSession& driver,
                             const std::string& base_domain, PoliteScan& polite)
{
    PacedProbe probe = polite.pace.probe(url);
    // Appended piece by piece: `"[" + text` trips a false -Wrestrict in g++ 12 at -O3.
    std::string status_line = "[";
    status_line.append(status_text(probe.reply.status)).append("] ").append(url);
    polite.pace.after_url(probe.reply.status);
    results.push_back({url, std::move(probe.reply.status)});
    log(status_line);

    if (is_file_url(url)) {
        files.push_back(url);
        log("[FILE] " + url);
    }
    // Stop came while the site was waited for: the page is not loaded.
    if (probe.interrupted) return;

    std::string page_source;
    try {
        page_source = load_page(url, driver);
    } catch (const BrowserSessionLost& lost) {
        page_source = load_page_again(url, driver, lost);
    }
    book_links(url, depth, page_source, base_domain, polite);
}

// The page's steps in the browser: its source once loaded.
std::string ScanEngine::load_page(const std::string& url, BrowserSession& driver)
{
    driver.navigate(url);
    driver.set_implicit_wait(2);
    return driver.get_page_source();
}

void ScanEngine::crawl(const std::string& start_text)
{
    const auto started = std::chrono::system_clock::now();
    std::string base_domain;
    try {
        base_domain = authority_of(start_text);
    } catch (const std::exception& e) {
        // No site to compare links with: the scan ends before the browser starts.
        log("[ERROR] " + start_text + kLogArrow + e.what());
        scanning = false;
        observer_.scan_ended({ScanEnd::Outcome::start_text_rejected, {}, e.what()});
        return;
    }

    bool browse = true;
    if (journaled()) {
        const JournalStart journal = open_journal(start_text);
        if (journal == JournalStart::failed) return;
        browse = journal == JournalStart::ready;
    }
    const std::size_t visited_before = visited.size();  // by the run a resumed scan continues
    std::optional<BrowserSession> driver;
    if (browse) {
        bool stopped_waiting = false;
        driver = create_driver(stopped_waiting);
        if (!driver && !stopped_waiting) return;
    }

    const auto log_line = [this](const std::string& line) { log(line); };
    PoliteScan polite{CrawlScope(options_), PolitePace(options_, polite_limits_, pause_, stop_flag, log_line)};
    std::string site_host;
    if (options_.check_external) {
        site_host = host_of(start_text);
        start_external_probes(polite.external_probes);
    }
    if (reads_robots(options_)) {
        RobotsRules rules = fetch_robots(start_text, options_.user_agent.value_or(""), log_line);
        polite.pace.take_crawl_delay(rules.crawl_delay);
        polite.scope.obey(std::move(rules));
    }
    bool cut_short = false;  // Stop ended a pause before a URL that was taken
    bool first_url = frontier_taken_ == 0;  // the first URL taken is the start URL

    while (driver && !queue.empty() && !stop_flag) {
        std::string current = normalize_url(queue.front());
        const std::uint32_t depth = queue.front_depth();
        queue.pop_front();
        ++frontier_taken_;
        if (visited.contains(current) || skipped.contains(current)) continue;
        const std::optional<SkipReason> reason =
            first_url ? polite.scope.start_verdict(current) : polite.scope.visit_verdict(depth, visited.size());
        first_url = false;
        if (reason) {
            skip(current, *reason);
            continue;
        }
        if (!polite.pace.before_url()) {
            cut_short = true;
            break;
        }
        visited.insert(current);

        const VisitStart start{results.size(), files.size(), issues.size(), depth};
        try {
            process_url(current, depth, *driver, base_domain, polite);
        } catch (const std::exception& e) {
            issues.push_back({current, e.what()});
            log("[ERROR] " + current + kLogArrow + e.what());
        }
        const bool kept = !journal_ || journal_visit(current, start);
        update_stats();
        if (!kept) break;
        if (polite.external_probes) {
            // As the walk goes, so that a stopped scan has what was found so far; the
            // site's host keeps its gap from the walk's own requests.
            polite.external_probes->note_request(site_host);
            polite.external_probes->probe_due();
            if (!journal_error_.empty()) break;
        }
    }
    // A resumed scan with nothing left to visit may keep entries of visited URLs queued.
    bool stopped = (browse && !queue.empty()) || cut_short;
    // The links whose hosts were not due yet, once the walk is over.
    if (!stopped && polite.external_probes && journal_error_.empty())
        stopped = !polite.external_probes->probe_all();

    // A copy, so that a scan started while this one writes its report cannot change it.
    ScanFindings findings{results, issues, {external.begin(), external.end()}, files, {}, skipped_list(),
                          can_skip(options_) || !skipped.empty()};
    add_external_statuses(findings);
    if (options_.summary)
        findings.summary =
            ScanSummary{start_text, started, std::chrono::system_clock::now(), visited.size() - visited_before};
    if (driver) {
        try {
            driver->close();
        } catch (const std::exception& e) {
            // The findings are kept: the report is still written.
            log(std::string("[ERROR] closing the browser") + kLogArrow + e.what());
        }
        driver.reset();
    }
    if (journal_) close_journal(findings);
    scanning = false;

    ScanEnd end = export_excel(findings);
    end.stopped = stopped;
    end.broken = count_broken(findings);
    if (findings.external_checked) end.broken_external = count_broken_external(findings);
    end.journal_error = journal_error_;
    observer_.scan_ended(end);
}

}  // namespace pelmox
