// The walk with several browsers. Each browser visits the pages it is handed on a thread
// of its own; this thread takes the frontier's entries, hands out pages as the pace and
// the idle browsers allow, and records every outcome in the frontier's order, which is
// the order one browser would have visited them in. A page that finished early waits for
// the ones before it; links join the frontier only as their page is recorded, so the
// report is the one of one browser. At most two pages a browser are begun and not yet
// recorded, so that a slow page holds the others up instead of letting them run ahead.

#include <algorithm>
#include <deque>
#include <exception>
#include <string>
#include <utility>

#include "engine/scan_engine.h"
#include "engine/scan_run.h"

namespace pelmox {
namespace {

using Clock = BrowserPool::Clock;

// An entry taken, in its place in the order of recording: a page begun (whose outcome
// comes piece by piece) or a URL to skip.
struct WalkItem {
    TakenUrl taken;
    std::deque<PageEvent> events{};          // the page's outcome, not yet recorded
    std::optional<VisitRecord> record{};     // once its recording has begun
};

bool ends_page(const PageEvent& event)
{
    if (std::holds_alternative<PageLoaded>(event)) return true;
    const auto* probed = std::get_if<PageProbed>(&event);
    return probed != nullptr && (probed->interrupted || probed->failure);
}

}  // namespace

// Every browser starts at once; the walk begins with the first that is ready, and the
// others join as they come. False when none started (the scan has ended) unless Stop
// ended a wait for a remote browser.
bool ScanEngine::start_browsers(ScanRun& run)
{
    log("Initializing browser...");
    const std::size_t count = static_cast<std::size_t>(options_.browsers);
    const bool remote = !options_.webdriver_url.empty();
    std::optional<RemoteBrowserSettings> remote_template;
    if (remote) {
        try {
            remote_template = remote_settings(run, stop_flag);
        } catch (const std::exception& e) {
            fail_browser_start(run, e.what());
            return false;
        }
        log("WebDriver endpoint: " + remote_template->endpoint.url);
    }
    auto start = [remote_template, user_agent = options_.user_agent.value_or(""), site = run.site,
                  resource_log = options_.check_resources](const BrowserPool::Log& pool_log,
                                                           const std::atomic<bool>& give_up) {
        if (!remote_template) {
            // One browser of several that crashes is replaced, and its page tried again.
            BrowserSession session = BrowserSession::start(user_agent, site, resource_log);
            session.set_lost_when_gone(true);
            return session;
        }
        RemoteBrowserSettings settings = *remote_template;
        settings.stop = &give_up;
        settings.log = pool_log;
        return BrowserSession::start_remote(std::move(settings));
    };
    auto visit = [&run, wants = harvest_wants()](const std::string& url, BrowserSession& browser, PageSink& sink) {
        // The soft-404 check's address is compared by its text alone.
        const bool soft_404 = url == run.soft_404_address;
        visit_page(url, run.base_domain, browser, *run.probe, sink, soft_404 ? HarvestWants{.text = true} : wants);
    };
    run.pool = std::make_unique<BrowserPool>(count, std::move(start), std::move(visit));
    BrowserPool* pool = run.pool.get();
    set_walk_waker([pool] { pool->wake(); });

    // Until one is ready, or every start has ended; Stop gives up the remote waits.
    std::vector<std::string> failures;
    bool stopped_waiting = false;
    for (;;) {
        BrowserPool::News news = pool->take_news();
        for (const std::string& line : news.lines) log(line);
        failures.insert(failures.end(), news.start_failures.begin(), news.start_failures.end());
        stopped_waiting = stopped_waiting || news.start_stopped;
        if (pool->running() > 0 || pool->starting() == 0) break;
        if (stop_flag) pool->give_up();
        pool->wait(std::nullopt);
    }
    if (pool->running() > 0) {
        log("Browser ready.");
        run.start_failures = std::move(failures);
        return true;
    }
    set_walk_waker(nullptr);
    run.pool.reset();
    if (stopped_waiting) return true;  // the scan ends as a stopped one, with its report
    fail_browser_start(run, failures.empty() ? std::string() : failures.front());
    return false;
}

void ScanEngine::walk_with_browsers(ScanRun& run)
{
    BrowserPool& pool = *run.pool;
    const std::size_t browsers = static_cast<std::size_t>(options_.browsers);
    std::deque<WalkItem> items;  // taken, not yet recorded, in the order of recording
    std::uint64_t first_item = 1;  // the number of items.front()
    std::size_t pages = 0;         // pages among the items
    std::optional<WalkItem> next;  // the next page, taken, waiting for its start
    // When the next page may start: asked of the pace only once a browser is free, so
    // that a pause (the brake's, or the delay from the last start) runs while a browser
    // could take the page, never while all of them are busy.
    std::optional<Clock::time_point> next_start;
    bool starts_told = false;

    const auto tell_starts = [&](const BrowserPool::News& news) {
        run.start_failures.insert(run.start_failures.end(), news.start_failures.begin(), news.start_failures.end());
        if (starts_told || pool.starting() > 0) return;
        starts_told = true;
        for (const std::string& failure : run.start_failures) log("[BROWSERS] a browser did not start: " + failure);
        log("[BROWSERS] " + std::to_string(pool.running()) + " of " + std::to_string(browsers) + " running");
    };
    // Records what is ready at the head, in order; false once the journal failed.
    const auto record_ready = [&]() -> bool {
        while (!items.empty()) {
            WalkItem& head = items.front();
            if (head.taken.skip) {
                run.skips_taken.erase(head.taken.url);
                record_skip(run, head.taken.url, *head.taken.skip);
            } else {
                if (!head.record) {
                    run.pages_begun.erase(head.taken.url);
                    head.record = begin_visit(head.taken);
                }
                bool ended = false;
                while (!head.events.empty() && !ended) {
                    PageEvent event = std::move(head.events.front());
                    head.events.pop_front();
                    ended = ends_page(event);
                    if (const auto* line = std::get_if<std::string>(&event)) log(*line);
                    else if (const auto* probed = std::get_if<PageProbed>(&event))
                        record_probed(run, *head.record, *probed);
                    else record_loaded(run, *head.record, std::get<PageLoaded>(event));
                }
                if (!ended) return true;
                --pages;
                if (!end_visit(run, *head.record)) return false;
            }
            items.pop_front();
            ++first_item;
            if (!run.journal_error.empty()) return false;
        }
        return true;
    };

    // The soft-404 check's address first, in its turn, alone: as item 0, before the walk's.
    bool stopped_before_walk = false;
    if (!run.soft_404_address.empty()) {
        std::optional<std::string> brake_line;
        const Clock::time_point start = run.pace->next_start(Clock::now(), brake_line);
        if (brake_line) log(*brake_line);
        if (start > Clock::now() && !pause_.wait_for(start - Clock::now(), stop_flag)) {
            run.cut_short = stopped_before_walk = true;
        } else {
            run.pace->page_started(Clock::now());
            pool.hand_out({0, run.soft_404_address});
            std::optional<PageProbed> probed;
            std::optional<PageLoaded> loaded;
            for (bool ended = false; !ended;) {
                pool.wait(std::nullopt);
                BrowserPool::News news = pool.take_news();
                for (const std::string& line : news.lines) log(line);
                if (news.hold_until) run.pace->hold_until(*news.hold_until);
                tell_starts(news);
                for (auto& [item, event] : news.events) {
                    ended = ended || ends_page(event);
                    if (auto* line = std::get_if<std::string>(&event)) log(*line);
                    else if (auto* p = std::get_if<PageProbed>(&event)) probed = std::move(*p);
                    else loaded = std::move(std::get<PageLoaded>(event));
                }
            }
            take_soft_404_answer(run, probed ? &*probed : nullptr, loaded ? &*loaded : nullptr);
        }
    }

    while (!stopped_before_walk) {
        BrowserPool::News news = pool.take_news();
        for (const std::string& line : news.lines) log(line);
        for (auto& [item, event] : news.events) items[item - first_item].events.push_back(std::move(event));
        if (news.hold_until) {
            // The site asked to be left alone (Retry-After): the next start waits too.
            run.pace->hold_until(*news.hold_until);
            if (next_start) next_start = std::max(*next_start, *news.hold_until);
        }
        for (const std::string& failure : news.close_failures)
            log(std::string("[ERROR] closing the browser") + kLogArrow + failure);
        tell_starts(news);
        if (!record_ready()) break;  // the journal failed: the scan stops here

        if (stop_flag) {
            // The pages begun end and are recorded; none begins, and no browser waits
            // for a remote one any more.
            pool.give_up();
            if (next) run.cut_short = true;  // taken, and now not visited
            next.reset();
            next_start.reset();
            if (items.empty()) break;
        } else {
            // Take entries while a page may begin; skips go in order among the pages.
            while (!next && pages < 2 * browsers) {
                std::optional<TakenUrl> taken = take_next_url(run, [&](TakenUrl skip) {
                    run.skips_taken.insert(skip.url);
                    items.push_back(WalkItem{std::move(skip)});
                });
                if (!record_ready()) break;
                if (!taken) break;
                next = WalkItem{std::move(*taken)};
            }
            if (!run.journal_error.empty()) break;
            if (next && !next_start && pool.idle() > 0) {
                std::optional<std::string> brake_line;
                next_start = run.pace->next_start(Clock::now(), brake_line);
                // The brake's line, if any, stays first among the page's own.
                if (brake_line) next->events.push_back(*brake_line);
            }
            const auto now = Clock::now();
            if (next && next_start && *next_start <= now && pool.idle() > 0) {
                run.pace->page_started(now);
                run.pages_begun.insert(next->taken.url);
                pool.hand_out({first_item + items.size(), next->taken.url});
                items.push_back(std::move(*next));
                ++pages;
                next.reset();
                next_start.reset();
                continue;
            }
            if (!next && items.empty() && state_.queue.empty()) break;  // the frontier ran out
        }
        const bool may_begin = next && next_start && pool.idle() > 0;
        pool.wait(may_begin ? next_start : std::nullopt);
    }

    // Every browser closes; the pages that were not recorded (the journal failed) are lost.
    set_walk_waker(nullptr);
    pool.join();
    BrowserPool::News last = pool.take_news();
    for (const std::string& failure : last.close_failures)
        log(std::string("[ERROR] closing the browser") + kLogArrow + failure);
    run.pool.reset();
}

}  // namespace pelmox
