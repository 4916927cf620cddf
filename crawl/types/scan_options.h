#pragma once
// What a front end may choose about a scan. Every default gives the plain scan: the
// report named after the local time in the working directory, and nothing else.

#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelmox {

struct ScanOptions {
    // Where the report goes; empty: report_file_name() of the time the scan ends, in
    // the working directory. A relative path is taken from the working directory.
    std::filesystem::path report_path;
    // Whether the report includes the workbook: a front end that writes only the report's
    // other forms (pelmox-scan --json without -o) leaves it out; then the report writer is
    // given an empty path, and no "EXCEL SAVED" line is logged.
    bool workbook = true;

    // A remote W3C WebDriver endpoint (a Selenium Grid's router, or any W3C server) to
    // open the browser session on, instead of starting a local chromedriver; its user
    // information, if any, is sent as Basic authentication and never shown. Empty: the
    // local chromedriver. The status probe stays local either way.
    std::string webdriver_url;
    // How long New Session on that endpoint may wait for a browser, in seconds: above the
    // Grid's own queue time (300 s by default) plus a browser's start.
    int webdriver_wait_seconds = 360;
    // Pages in progress at once, each in a browser of its own (local chromedrivers, or
    // sessions on the endpoint), from 1 to 64. Whatever the number, pages are recorded in
    // the order one browser would visit them, so the report is that of one browser.
    int browsers = 1;

    // The scan kept as it goes in a new journal (an SQLite file) at this path, so that it
    // can be resumed after a crash; empty: no journal.
    std::filesystem::path journal;
    // The scan kept in the journal at this path is continued, and kept there; empty: a
    // new scan. Not together with `journal`.
    std::filesystem::path resume;
    // The report gets the sheet "Found on": for each broken URL, the pages linking to it.
    bool found_on = false;

    // Pace, robots.txt and scope: every default leaves the walk as it is.
    // Each has an initialiser, so that brace-initialising the fields before them is
    // still complete.
    std::optional<double> delay{};           // seconds between the end of a URL and the next
    bool robots = false;                     // obey the start authority's robots.txt
    bool honor_retry_after = false;          // wait and probe again after a 429 or 503
    bool polite = false;                     // delay 1 (unless given), robots, Retry-After, brake
    std::optional<long long> max_urls{};     // URLs visited at most, the start URL included
    std::optional<long long> max_depth{};    // link steps from the start URL at most
    std::vector<std::string> include{};      // ECMAScript patterns; a link must match one
    std::vector<std::string> exclude{};      // ECMAScript patterns; a link matching one is out
    std::optional<std::string> user_agent{}; // for the probe and the browser; none: defaults

    // A site behind a login: headers ("Name: value", or "@FILE" for the header lines of a
    // file) and a Netscape cookie file, whose cookies for the start URL's origin go with
    // every request to that origin (scheme, host and port), from the probe and from the
    // browser, and with none to another. Empty: the scanner adds no header or cookie.
    std::vector<std::string> headers{};
    std::filesystem::path cookies{};

    // Every external http(s) link gets one status probe, at most one request per second
    // to any one host, and the sheet External its status in column B.
    bool check_external = false;
    // Every page's subresources that failed while it loaded (an HTTP status of 400 and
    // above, or no answer), and an https page's requests over http, as the browser's own
    // log tells them, go to the sheet "Resources" and count as broken.
    bool check_resources = false;
    // The report ends with the sheet "Summary": times, counts and a chart of them.
    bool summary = false;

    // Every link to a page of the site with a fragment is checked against that page as
    // the browser rendered it: an element with that id, or an a element with that name.
    // The broken ones get the sheet "Anchors" and count as broken.
    bool check_anchors = false;
    // Before the first page, an address of the site that cannot exist is asked for: when
    // the site answers it with a page (2xx), each visited page that is that page is a
    // soft 404, an issue of its own and a row of the sheet "Soft 404s".
    bool detect_soft_404 = false;
};

// An option's value cannot be used; what() says which and why, for the user.
class OptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "scan_" + "%Y%m%d_%H%M%S" of the given local time + ".xlsx".
[[nodiscard]] std::string report_file_name(const std::tm& local_time);

}  // namespace pelmox
