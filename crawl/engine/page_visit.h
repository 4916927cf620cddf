#pragma once
// What a browser does for one page of the walk: the paced status probe, the page loaded
// and read, its links harvested and resolved. Its outcome goes to a PageSink piece by
// piece, in the order the walk records it; the walk decides nothing here (which links
// join the frontier is decided when the page is recorded, in the walk's own order).

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "types/scan_types.h"
#include "url/link_harvest.h"

namespace pelmox {

class BrowserSession;
class PoliteProbe;

// The page's status and, from its address alone, whether it is a file.
struct PageProbed {
    StatusValue status;
    bool interrupted = false;  // Stop cut a wait for the site: the page is not loaded
    bool is_file = false;
    std::optional<std::string> failure{};  // the address itself could not be judged
};

// A link of the page, resolved against the page's address and normalised.
struct FoundLink {
    std::string url;
    bool on_site = false;  // on the start address's authority
    // With the page's names asked for: the link's fragment as resolved, without its '#';
    // none when it has no '#'.
    std::optional<std::string> fragment{};
};

// The page's links in document order, up to the first that could not be resolved, and
// why the page failed, if it did; what else the harvest was asked for, from the same
// parse of the same read. With a browser that logs resources, the page's failed
// subresources, or why the log could not be read.
struct PageLoaded {
    std::vector<FoundLink> links;
    std::optional<std::string> failure{};
    std::vector<FailedResource> resources{};
    std::optional<std::string> resources_unread{};
    // Whether the page's source was read and parsed: only then do `names`, `title` and
    // `text` tell what the page holds.
    bool parsed = false;
    std::vector<std::string> names{};  // as PageHarvest has them
    std::string title{};
    std::string text{};
    // The document's own address after any redirect, as the browser reports it.
    std::string document_url{};
};

class PageSink {
public:
    virtual ~PageSink() = default;
    // A line of the page's own log: a wait the site asked for, a browser session renewed.
    virtual void line(const std::string& text) = 0;
    // The status; the page ends here when it is interrupted or failed.
    virtual void probed(PageProbed probed) = 0;
    virtual void loaded(PageLoaded loaded) = 0;
    // The site asked to be left alone until then (Retry-After).
    virtual void hold_site_until(std::chrono::steady_clock::time_point until) = 0;
};

// The page at `url` (normalised), whose links count as on the site when their authority
// is `base_domain`; the harvest gathers what `wants` asks for besides its links. A
// browser that lost its session (a remote one ended, a local browser or driver crashed or
// killed), or one held by dialogs without end, is renewed and the page tried once more.
// Never throws: every failure is the page's, and goes to the sink.
void visit_page(const std::string& url, const std::string& base_domain, BrowserSession& browser,
                const PoliteProbe& probe, PageSink& sink, HarvestWants wants = {});

}  // namespace pelmox
