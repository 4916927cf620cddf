#pragma once
// The browsers of a walk with several: each on a thread of its own that starts its
// browser (a local chromedriver, or a session on a remote endpoint), then visits the
// pages it is handed, one at a time, and closes its browser once the walk ends. What
// they report waits here until the walk's thread takes it: nothing here calls the
// scan's observer, so the walk records everything in its own order.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "engine/page_visit.h"

namespace pelmox {

class BrowserSession;

// One page handed to a browser; `item` is its place in the walk's order.
struct PageTask {
    std::uint64_t item = 0;
    std::string url;
};

// A piece of a page's outcome, as PageSink hands it over.
using PageEvent = std::variant<std::string, PageProbed, PageLoaded>;

class BrowserPool {
public:
    using Clock = std::chrono::steady_clock;
    using Log = std::function<void(const std::string&)>;
    // Starts one browser, logging through `log`, giving up a wait for a remote browser
    // once `give_up` is set; throws what the start throws.
    using StartBrowser = std::function<BrowserSession(const Log& log, const std::atomic<bool>& give_up)>;
    // Visits one page with a browser of the pool (visit_page, in the product).
    using VisitPage = std::function<void(const std::string& url, BrowserSession& browser, PageSink& sink)>;

    // What the browsers reported since the last take, in the order reported.
    struct News {
        std::vector<std::string> lines;                          // not of a page: a browser's start
        std::vector<std::pair<std::uint64_t, PageEvent>> events;  // of pages, by item
        std::optional<Clock::time_point> hold_until;             // the latest a page's wait asked for
        std::vector<std::string> start_failures;                 // browsers that did not start, and why
        std::vector<std::string> close_failures;                 // browsers that did not close cleanly
        bool start_stopped = false;                              // a start ended because the walk did
    };

    // Starts `count` browsers at once, each on its thread.
    BrowserPool(std::size_t count, StartBrowser start, VisitPage visit);
    // Ends the walk (close()) and waits for every browser's thread.
    ~BrowserPool();
    BrowserPool(const BrowserPool&) = delete;
    BrowserPool& operator=(const BrowserPool&) = delete;

    // Browsers started, browsers whose start is still under way.
    [[nodiscard]] std::size_t running() const;
    [[nodiscard]] std::size_t starting() const;
    // Browsers started and waiting for a page.
    [[nodiscard]] std::size_t idle() const;
    // Hands the page to an idle browser. Call only while idle() is above 0.
    void hand_out(PageTask task);
    // Takes what came since the last take.
    [[nodiscard]] News take_news();
    // Waits until something is reported, wake() is called, or `until` passes.
    void wait(std::optional<Clock::time_point> until);
    // Ends a wait() at once; any thread.
    void wake();
    // Ends the waits for a remote browser under way (a start, or a lost session's renewal).
    void give_up() { giving_up_ = true; }
    // No more pages: each browser finishes its page, then closes. Starts under way are
    // given up where they can be (a wait for a remote browser), else closed once done.
    void close();
    // close(), then waits for every browser's thread; the close failures come with the
    // last news, which the caller takes afterwards.
    void join();

private:
    class Sink;
    void run_browser();
    void post(std::uint64_t item, PageEvent event);

    StartBrowser start_;
    VisitPage visit_;
    mutable std::mutex mutex_;
    std::condition_variable news_;     // the walk's thread waits on it
    std::condition_variable tasks_;    // the browsers wait on it
    std::deque<PageTask> handed_out_;  // not yet taken by a browser
    News pending_;
    bool something_new_ = false;
    std::size_t running_ = 0;
    std::size_t starting_ = 0;
    std::size_t idle_ = 0;
    bool closing_ = false;
    std::atomic<bool> giving_up_{false};
    std::vector<std::thread> threads_;
};

}  // namespace pelmox
