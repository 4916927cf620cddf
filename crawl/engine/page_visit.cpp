#include "engine/page_visit.h"

#include <exception>
#include <future>
#include <system_error>
#include <utility>

#include "browser/browser_session.h"
#include "polite/polite_probe.h"
#include "url/anchor_rules.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

// The page's steps in the browser: its source once loaded, and the document's address.
std::string load_page(const std::string& url, BrowserSession& browser, std::string& document_url)
{
    browser.navigate(url);
    browser.set_implicit_wait(2);
    return browser.get_page_source(document_url);
}

// The page's browser steps again on a new session, once: a Grid ends a session idle
// longer than its timeout, a node can go away, and a local browser can crash or be
// killed, none of which is the page's fault.
std::string load_page_again(const std::string& url, BrowserSession& browser, const BrowserSessionLost& lost,
                            PageSink& sink, std::string& document_url)
{
    sink.line("Browser session lost (" + std::string(lost.what()) + "); starting a new one...");
    browser.renew();
    sink.line("Browser ready.");
    return load_page(url, browser, document_url);
}

// The page's browser steps again on a new session, once: dialogs that kept coming (an
// earlier page's, or the page's own as it loads) hold every command of the old one. The
// page's own dialogs fail it again there, and the session after it is renewed in turn.
std::string load_page_past_dialogs(const std::string& url, BrowserSession& browser, const DialogsWithoutEnd& dialogs,
                                   PageSink& sink, std::string& document_url)
{
    const std::string what = dialogs.what();
    sink.line("Dialogs kept opening (" + what.substr(0, what.find('\n')) + "); starting a new browser session...");
    browser.renew();
    sink.line("Browser ready.");
    return load_page(url, browser, document_url);
}

// Every link of the page in document order, resolved and normalised, until one that
// cannot be parsed: that one fails the page, and the links before it stand. With the
// names asked for, each link keeps its fragment beside it.
void harvest(const std::string& url, const std::string& base_domain, const std::string& source,
             HarvestWants wants, PageLoaded& page)
{
    PageHarvest harvest = harvest_page(source, wants);
    page.parsed = !source.empty();
    page.names = std::move(harvest.names);
    page.title = std::move(harvest.title);
    page.text = std::move(harvest.text);
    page.links.reserve(harvest.links.size());
    for (const std::string& raw : harvest.links) {
        const std::string resolved = resolve_link(url, raw);
        std::string link = normalize_url(resolved);
        const bool on_site = authority_of(link) == base_domain;
        page.links.push_back({std::move(link), on_site});
        if (wants.names) {
            if (const std::optional<std::string_view> fragment = fragment_of(resolved))
                page.links.back().fragment = std::string(*fragment);
        }
    }
}

}  // namespace

void visit_page(const std::string& url, const std::string& base_domain, BrowserSession& browser,
                const PoliteProbe& probe, PageSink& sink, HarvestWants wants)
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
    std::string source;
    try {
        try {
            source = load_page(url, browser, page.document_url);
        } catch (const BrowserSessionLost& lost) {
            source = load_page_again(url, browser, lost, sink, page.document_url);
        } catch (const DialogsWithoutEnd& dialogs) {
            source = load_page_past_dialogs(url, browser, dialogs, sink, page.document_url);
        }
    } catch (const std::exception& e) {
        page.failure = e.what();
        sink.loaded(std::move(page));
        return;
    }
    // The log is read and judged on a second core while the page is parsed, rather than
    // in the page's time (a heavy page's parse hides about a third of the read). Nothing
    // else uses the browser until the next page.
    std::future<std::vector<FailedResource>> resources;
    if (browser.logs_resources()) {
        const auto read_log = [&browser, &url] { return browser.failed_resources(url); };
        try {
            resources = std::async(std::launch::async, read_log);
        } catch (const std::system_error&) {
            resources = std::async(std::launch::deferred, read_log);  // no thread to be had: after the parse
        }
    }
    try {
        harvest(url, base_domain, source, wants, page);
    } catch (const std::exception& e) {
        page.failure = e.what();
    }
    if (resources.valid()) {
        try {
            page.resources = resources.get();
        } catch (const WebDriverError& e) {
            // The page's links stand: only its subresources go unjudged.
            page.resources_unread = e.what();
        } catch (const std::exception& e) {
            if (!page.failure) page.failure = e.what();
        }
    }
    sink.loaded(std::move(page));
}

}  // namespace pelmox
