// The scan side of the application object: Start and Stop, the crawl worker's loop and
// the counters line.

#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "pelmox_scanner.h"
#include "status_probe.h"
#include "url_rules.h"

namespace pelmox {
namespace {

constexpr const char* kArrow = " \u2192 ";

// Copies what the finished scan found, so that the report cannot see a new scan's state.
ScanFindings snapshot_findings(const PelmoxScanner& scanner)
{
    return {scanner.results, scanner.issues,
            {scanner.external.begin(), scanner.external.end()}, scanner.files};
}

// Books every link of one loaded page: same authority to the frontier unless visited,
// any other to the external set. A link that cannot be parsed throws and ends the page.
void book_links(PelmoxScanner& scanner, const std::string& page_url,
                const std::string& page_source, const std::string& base_domain)
{
    for (const std::string& raw : harvest_links(page_source)) {
        std::string link = normalize_url(resolve_link(page_url, raw));
        if (authority_of(link) == base_domain) {
            if (!scanner.visited.contains(link)) scanner.queue.push_back(link);
        } else {
            scanner.external.insert(std::move(link));
        }
    }
}

// The steps of one address; any failure propagates to the per-address capture.
void process_url(PelmoxScanner& scanner, const std::string& url, BrowserSession& driver,
                 const std::string& base_domain)
{
    StatusValue status = PelmoxScanner::get_status(url);
    // Appended piece by piece: `"[" + text` trips a false -Wrestrict in g++ 12 at -O3.
    std::string status_line = "[";
    status_line.append(status_text(status)).append("] ").append(url);
    scanner.results.push_back({url, std::move(status)});
    scanner.write_log(status_line);

    if (PelmoxScanner::is_file_url(url)) {
        scanner.files.push_back(url);
        scanner.write_log("[FILE] " + url);
    }

    driver.navigate(url);
    driver.set_implicit_wait(2);
    const std::string page_source = driver.get_page_source();
    book_links(scanner, url, page_source, base_domain);
}

}  // namespace

void PelmoxScanner::start_scan()
{
    if (scanning) return;
    stop_flag = false;
    scanning = true;

    visited.clear();
    results.clear();
    external.clear();
    files.clear();
    issues.clear();
    queue = {};

    std::string start_text = url_text();
    queue.push_back(normalize_url(start_text));
    // Detached: the worker never keeps the program alive, and nothing here waits for it.
    std::thread([this, start_text = std::move(start_text)] { crawl(start_text); }).detach();
}

void PelmoxScanner::stop_scan()
{
    stop_flag = true;
    write_log("Scan stopped.");
}

void PelmoxScanner::crawl(const std::string& start_text)
{
    std::string base_domain;
    try {
        base_domain = authority_of(start_text);
    } catch (const std::exception& e) {
        // No site to compare links with: the scan ends before the browser starts.
        write_log("[ERROR] " + start_text + kArrow + e.what());
        scanning = false;
        return;
    }

    std::optional<BrowserSession> driver = create_driver();
    if (!driver) return;

    while (!queue.empty() && !stop_flag) {
        std::string current = normalize_url(queue.front());
        queue.pop_front();
        if (!visited.insert(current).second) continue;

        try {
            process_url(*this, current, *driver, base_domain);
        } catch (const std::exception& e) {
            issues.push_back({current, e.what()});
            write_log("[ERROR] " + current + kArrow + e.what());
        }
        update_stats();
    }

    const ScanFindings findings = snapshot_findings(*this);
    try {
        driver->close();
    } catch (const std::exception& e) {
        // The findings are kept: the report is still written.
        write_log(std::string("[ERROR] closing the browser") + kArrow + e.what());
    }
    driver.reset();
    scanning = false;
    export_excel(findings);
}

void PelmoxScanner::update_stats()
{
    set_stats_text("URLs: " + std::to_string(visited.size()) +
                   " | External: " + std::to_string(external.size()) +
                   " | Files: " + std::to_string(files.size()) +
                   " | Issues: " + std::to_string(issues.size()));
}

std::optional<BrowserSession> PelmoxScanner::create_driver()
{
    try {
        write_log("Initializing browser...");
        BrowserSession session = BrowserSession::start();
        write_log("Browser ready.");
        return session;
    } catch (const std::exception& e) {
        write_log(std::string("[FATAL] Driver init failed: ") + e.what());
        show_error("Driver Error", e.what());
        scanning = false;
        return std::nullopt;
    }
}

std::string PelmoxScanner::normalize_url(std::string_view url) { return pelmox::normalize_url(url); }

bool PelmoxScanner::is_file_url(std::string_view url) { return pelmox::is_file_url(url); }

StatusValue PelmoxScanner::get_status(std::string_view url) { return probe_status(url); }

}  // namespace pelmox
