#include "flags/scan_flags.h"

#include <CLI/CLI.hpp>

#include "flags/polite_flags.h"
#include "flags/secret_flags.h"
#include "types/scan_options.h"

namespace pelmox {

void add_scan_flags(CLI::App& app, ScanOptions& options)
{
    // Each option of ScanOptions that a user may set gets its flag here.

    // The environment variable keeps a password off the command line, where other
    // users of the machine could read it; --print-config and the reports mask it.
    CLI::Option* webdriver = mark_secret(
        app.add_option("--webdriver", options.webdriver_url,
                       "A remote W3C WebDriver endpoint, such as a Selenium Grid's router "
                       "(http://[user:password@]host:4444), instead of a local chromedriver")
            ->envname("PELMOX_WEBDRIVER_URL"),
        SecretPart::url_user_info);
    app.add_option("--webdriver-wait", options.webdriver_wait_seconds,
                   "Seconds New Session on the endpoint may wait for a browser (default 360; keep it "
                   "above the Grid's session-request timeout)")
        ->needs(webdriver);
    app.add_option("--browsers", options.browsers,
                   "Pages in progress at once, each in a browser of its own (1 to 64; default 1): local "
                   "chromedrivers, or sessions on --webdriver. The report is the one of one browser. Each "
                   "browser takes 200-450 MB and a share of the cores while it renders; a page waiting for "
                   "the site leaves them idle (4 browsers on 2 cores: 3.6x one, at 0.3 s an answer). About 2 "
                   "per core for a distant site, within memory, or 1 per free Grid slot; --delay still "
                   "spaces the site's pages");

    app.add_option("--journal", options.journal,
                   "Keep the scan as it goes in a journal at this path (a new file), so that --resume can "
                   "continue it after a crash");
    app.add_option("--resume", options.resume,
                   "Continue the scan kept in this journal, and keep it there; the URL may be left out");
    app.add_flag("--found-on", options.found_on,
                 "Add the sheet \"Found on\": the pages that link to each broken URL");

    app.add_flag("--check-external", options.check_external,
                 "Probe every external http(s) link once (at most one request per second to any one host) "
                 "and give its status in the sheet External; a broken one counts as broken");
    app.add_flag("--check-resources", options.check_resources,
                 "Add the sheet \"Resources\": each page's images, scripts, style sheets, fonts, frames and "
                 "script requests that failed while it loaded (400 and above, or no answer), and an https "
                 "page's requests over http (mixed content); each counts as broken");
    app.add_flag("--summary", options.summary,
                 "End the report with the sheet \"Summary\": times, counts by status class, and a chart");
    app.add_flag("--check-anchors", options.check_anchors,
                 "Check every link with a fragment (page#name) to a page of the site against that page as "
                 "rendered: it must hold an element of that id or an a of that name. The broken ones go to the "
                 "sheet \"Anchors\" and count as broken");
    app.add_flag("--detect-soft-404", options.detect_soft_404,
                 "Before the first page, ask the site for an address that cannot exist; if it answers with a "
                 "page, each visited page that is that page (or that redirects where it does) is a soft 404: "
                 "an issue and a row of the sheet \"Soft 404s\"");

    add_polite_flags(app, options);

    // Values are masked in --print-config and the reports; PELMOX_HEADER_* or @FILE keep
    // them off the command line too (header_flags.h).
    mark_secret(app.add_option("--header", options.headers,
                               "Send this header (\"Name: value\", or @FILE of such lines) with every request "
                               "to the start URL's origin, and to no other; repeatable; also PELMOX_HEADER_<NAME>")
                    ->allow_extra_args(false),
                SecretPart::header_value);
    app.add_option("--cookies", options.cookies,
                   "Send the cookies of this Netscape cookie file (as curl and browsers' export tools write "
                   "it) that belong to the start URL's origin, with its requests only");
}

}  // namespace pelmox
