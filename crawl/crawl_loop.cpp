// The crawl loop: one URL at a time from the frontier, each probed, loaded, harvested
// and recorded, until the frontier is empty or Stop was asked for.

#include <exception>
#include <string>
#include <utility>

#include "broken_url.h"
#include "scan_engine.h"
#include "scan_journal.h"
#include "status_probe.h"
#include "url_rules.h"

namespace pelmox {

// Books every link of one loaded page: same authority to the frontier unless visited,
// any other to the external set. A link that cannot be parsed throws and ends the page.
// The journal notes each link as it is booked.
void ScanEngine::book_links(const std::string& page_url, const std::string& page_source,
                            const std::string& base_domain)
{
    for (const std::string& raw : harvest_links(page_source)) {
        std::string link = normalize_url(resolve_link(page_url, raw));
        if (authority_of(link) == base_domain) {
            const bool booked = !visited.contains(link);
            if (journal_) journal_->note_link(link, booked);
            if (booked) queue.push_back(link);
        } else if (external.insert(link).second && journal_) {
            journal_->note_external(link);
        }
    }
}

// The steps of one address; any failure propagates to the per-address capture.
void ScanEngine::process_url(const std::string& url, BrowserSession& driver,
                             const std::string& base_domain)
{
    StatusValue status = probe_status(url);
    // Appended piece by piece: `"[" + text` trips a false -Wrestrict in g++ 12 at -O3.
    std::string status_line = "[";
    status_line.append(status_text(status)).append("] ").append(url);
    results.push_back({url, std::move(status)});
    log(status_line);

    if (is_file_url(url)) {
        files.push_back(url);
        log("[FILE] " + url);
    }

    std::string page_source;
    try {
        page_source = load_page(url, driver);
    } catch (const BrowserSessionLost& lost) {
        page_source = load_page_again(url, driver, lost);
    }
    book_links(url, page_source, base_domain);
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
    std::optional<BrowserSession> driver;
    if (browse) {
        bool stopped_waiting = false;
        driver = create_driver(stopped_waiting);
        if (!driver && !stopped_waiting) return;
    }

    while (driver && !queue.empty() && !stop_flag) {
        std::string current = normalize_url(queue.front());
        queue.pop_front();
        ++frontier_taken_;
        if (!visited.insert(current).second) continue;

        const VisitStart start{results.size(), files.size(), issues.size()};
        try {
            process_url(current, *driver, base_domain);
        } catch (const std::exception& e) {
            issues.push_back({current, e.what()});
            log("[ERROR] " + current + kLogArrow + e.what());
        }
        const bool kept = !journal_ || journal_visit(current, start);
        update_stats();
        if (!kept) break;
    }
    const bool stopped = !queue.empty();

    // A copy, so that a scan started while this one writes its report cannot change it.
    ScanFindings findings{results, issues, {external.begin(), external.end()}, files};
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
    end.journal_error = journal_error_;
    observer_.scan_ended(end);
}

}  // namespace pelmox
