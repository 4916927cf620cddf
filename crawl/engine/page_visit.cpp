#include "engine/page_visit.h"

#include <exception>
#include <utility>

#include "browser/browser_session.h"
#include "polite/polite_probe.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

// The page's steps in the browser: its source once loaded.
std::string load_page(const std::string& url, BrowserSession& browser)
{
    browser.navigate(url);
    browser.set_implicit_wait(2);
    return browser.get_page_source();
}

// The page's browser steps again on a new session, once: a Grid ends a session idle
// longer than its timeout, a node can go away, and a local browser can crash or be
// killed, none of which is the page's fault.
std::string load_page_again(const std::string& url, BrowserSession& browser, const BrowserSessionLost& lost,
                            PageSink& sink)
{
    sink.line("Browser session lost (" + std::string(lost.what()) + "); starting a new one...");
    browser.renew();
    sink.line("Browser ready.");
    return load_page(url, browser);
}

// The page's browser steps again on a new session, once: dialogs that kept coming (an
// earlier page's, or the page's own as it loads) hold every command of the old one. The
// page's own dialogs fail it again there, and the session after it is renewed in turn.
std::string load_page_past_dialogs(const std::string& url, BrowserSession& browser, const DialogsWithoutEnd& dialogs,
                                   PageSink& sink)
{
    const std::string what = dialogs.what();
    sink.line("Dialogs kept opening (" + what.substr(0, what.find('\n')) + "); starting a new browser session...");
    browser.renew();
    sink.line("Browser ready.");
    return load_page(url, browser);
}

// Every link of the page in document order, resolved and normalised, until one that
// cannot be parsed: that one fails the page, and the links before it stand.
void harvest(const std::string& url, const std::string& base_domain, const std::string& source, PageLoaded& page)
{
    const std::vector<std::string> raw_links = harvest_links(source);
    page.links.reserve(raw_links.size());
    for (const std::string& raw : raw_links) {
        std::string link = normalize_url(resolve_link(url, raw));
        const bool on_site = authority_of(link) == base_domain;
        page.links.push_back({std::move(link), on_site});
    }
}

}  // namespace

void visit_page(const std::string& url, const std::string& base_domain, BrowserSession& browser,
                const PoliteProbe& probe, PageSink& sink)
{
    const PacedProbe paced = probe.probe(
        url, [&sink](const std::string& line) { sink.line(line); },
        [&sink](std::chrono::steady_clock::time_point until) { sink.hold_site_until(until); });
    PageProbed probed{paced.reply.status, paced.interrupted};
    try {
        probed.is_file = is_file_url(url);
    } catch (const std::exception& e) {
        probed.failure = e.what();
    }
    const bool go_on = !probed.interrupted && !probed.failure;
    sink.probed(std::move(probed));
    if (!go_on) return;

    PageLoaded page;
    try {
        std::string source;
        try {
            source = load_page(url, browser);
        } catch (const BrowserSessionLost& lost) {
            source = load_page_again(url, browser, lost, sink);
        } catch (const DialogsWithoutEnd& dialogs) {
            source = load_page_past_dialogs(url, browser, dialogs, sink);
        }
        if (browser.logs_resources()) {
            try {
                page.resources = browser.failed_resources(url);
            } catch (const WebDriverError& e) {
                // The page's links stand: only its subresources go unjudged.
                page.resources_unread = e.what();
            }
        }
        harvest(url, base_domain, source, page);
    } catch (const std::exception& e) {
        page.failure = e.what();
    }
    sink.loaded(std::move(page));
}

}  // namespace pelmox
