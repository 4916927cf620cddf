/*
 * Serves a small web of linked pages on one loopback host, with a few targets on a second, and
 * records what is asked of it. page() registers the routes; their handlers run on server threads
 * and share the request log, the hold and the refusals with the test's thread under mutex_. The
 * setters act on running servers, so a test can change the answers during a walk.
 */
#include "walk_site.h"

#include <thread>

namespace pelmox::test {
namespace {

using namespace std::chrono_literals;

constexpr int kTopPages = 8;

std::string links(const std::vector<std::string>& hrefs)
{
    // The addresses go in without escaping, so a malformed one reaches the page exactly as given.
    std::string html;
    for (const std::string& href : hrefs) html += "<a href=\"" + href + "\">" + href + "</a>\n";
    return html;
}

// A link that only a script run at load adds to the page.
std::string script_link(const std::string& href)
{
    return "<script>const a = document.createElement('a'); a.href = '" + href +
           "'; a.textContent = 'made'; document.body.appendChild(a);</script>\n";
}

}  // namespace

WalkSite::WalkSite() : site_("127.0.0.1", 64), other_host_("127.0.0.2", 16)
{
    other_host_.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>fine</p>", "text/html");
    });
    other_host_.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("<p>no</p>", "text/html");
    });
    // Started before the main site's pages are built, because they contain its address and the
    // port must be known.
    other_host_.start();
    const std::string other = other_host_.base_url();

    std::vector<std::string> top;
    for (int k = 1; k <= kTopPages; ++k) top.push_back("/p" + std::to_string(k));
    // "/p1" is in the list a second time, so the home page holds a duplicate link.
    top.insert(top.end(), {"/files/report.pdf", "/gone", "/bad", other + "/ok", other + "/missing",
                           "mailto:someone@example.org", "/p1"});
    page("/", "<title>home</title>\n" + links(top) + script_link("/made-by-script"));
    for (int k = 1; k <= kTopPages; ++k) {
        const std::string p = "/p" + std::to_string(k);
        // The first pages are the slowest: loaded at once, the later ones finish first.
        const auto delay = k <= 4 ? std::chrono::milliseconds(150 * (5 - k)) : 0ms;
        // The third link makes a ring: /p1 leads to /p2, and /p8 to /p1, as 8 % 8 + 1 is 1. The
        // delays are 600 ms for /p1 down to 150 ms for /p4, and none from /p5 on.
        page(p, links({p + "/a", p + "/b", "/p" + std::to_string(k % kTopPages + 1), "/", other + "/ok"}) +
                    script_link(p + "/script"),
             delay);
        page(p + "/a", links({p + "/a/deep", "/gone", other + "/missing"}), k == 2 ? 300ms : 0ms);
        // The deepest branch, four links from the home page: /p1, /p1/a, /p1/a/deep,
        // /p1/a/deep/deeper. The last one links home and closes a loop.
        page(p + "/a/deep", links({p + "/a/deep/deeper"}));
        page(p + "/a/deep/deeper", links({"/"}));
        page(p + "/b", links({p}));
        page(p + "/script", links({p + "/b"}));
    }
    page("/made-by-script", links({"/made-by-script/child"}));
    page("/made-by-script/child", "<p>leaf</p>");
    page("/files/report.pdf", "<p>not really a document</p>");
    page("/gone", "<p>no such page</p>", 0ms, 404);
    // The middle address has an unclosed bracket and cannot be parsed as a URL; the links on both
    // sides of it have pages.
    page("/bad", links({"/bad/before", "http://[bad/", "/bad/after"}));
    page("/bad/before", "<p>before</p>");
    page("/bad/after", "<p>after</p>");
    site_.server().Get("/robots.txt", [this](const httplib::Request&, httplib::Response& res) {
        // Read anew at each request, so serve_robots() also works once the site is running.
        std::lock_guard lock(mutex_);
        ++robots_requests_;
        if (robots_.empty()) res.status = 404;
        else res.set_content(robots_, "text/plain");
    });
    site_.start();
}

// The answers still being made (held ones let go, slow ones asleep) write to the members:
// the servers end them before the members go.
WalkSite::~WalkSite()
{
    // Held answers wait with no time limit, so they are let go before the servers are stopped.
    release();
    site_.stop();
    other_host_.stop();
}

void WalkSite::page(const std::string& path, const std::string& html, std::chrono::milliseconds delay, int status)
{
    site_.server().Get(path, [this, html, delay, status, path](const httplib::Request& req, httplib::Response& res) {
        {
            // This block ends before the sleep below, so a slow page does not keep the others from
            // being recorded.
            std::unique_lock lock(mutex_);
            // Recorded on arrival and before any refusal, so requests answered with 503 are in the
            // log too.
            requests_.push_back({req.method, path, std::chrono::steady_clock::now()});
            // The server runs GET routes for HEAD as well, which is how a HEAD gets here. Clearing
            // the path makes the next one get the normal answer.
            if (req.method == "HEAD" && path == busy_path_) {
                busy_path_.clear();
                res.status = 503;
                res.set_header("Retry-After", std::to_string(busy_seconds_));
                return;
            }
            if (req.method == "HEAD" && overloaded_.contains(path)) {
                res.status = 503;
                return;
            }
            if (req.method == "GET" && holding_) {
                // Waiting gives up the mutex, so further requests can come in and be counted. The
                // notice is for wait_until_holding(), which shares this condition variable with
                // the held answers.
                ++held_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return !holding_; });
            }
        }
        if (req.method == "GET" && delay > 0ms) std::this_thread::sleep_for(delay);
        res.status = status;
        res.set_content(html, "text/html; charset=utf-8");
        if (req.method == "GET") {
            std::lock_guard lock(mutex_);
            // This order is that of completion: with /p1 and /p5 asked for together, /p5 comes
            // first here and /p1 600 ms later.
            answered_.push_back(path);
        }
    });
}

std::vector<WalkSite::Request> WalkSite::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::set<std::string> WalkSite::pages_loaded() const
{
    std::set<std::string> pages;
    // requests() takes the mutex itself and gives a copy, so the mutex must not be held here.
    for (const Request& request : requests())
        if (request.method == "GET") pages.insert(request.path);
    return pages;
}

std::vector<std::string> WalkSite::pages_answered() const
{
    std::lock_guard lock(mutex_);
    return answered_;
}

void WalkSite::serve_robots(const std::string& text)
{
    std::lock_guard lock(mutex_);
    robots_ = text;
}

std::size_t WalkSite::robots_requests() const
{
    std::lock_guard lock(mutex_);
    return robots_requests_;
}

void WalkSite::answer_busy_once(const std::string& path, int seconds)
{
    std::lock_guard lock(mutex_);
    // There is room for one path: a second call replaces a refusal not yet given.
    busy_path_ = path;
    busy_seconds_ = seconds;
}

void WalkSite::answer_overloaded(const std::set<std::string>& paths)
{
    std::lock_guard lock(mutex_);
    // Replaces the whole set; these refusals last until the next call and carry no Retry-After.
    overloaded_ = paths;
}

void WalkSite::hold_pages()
{
    std::lock_guard lock(mutex_);
    holding_ = true;
    // The count starts afresh with each hold, and release() does not lower it.
    held_ = 0;
}

bool WalkSite::wait_until_holding(std::size_t count, std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex_);
    // False when the bound passes with fewer than `count` pages held.
    return changed_.wait_for(lock, bound, [&] { return held_ >= count; });
}

void WalkSite::release()
{
    {
        // Changed under the mutex so that no waiter can miss it between testing the flag and going
        // to sleep.
        std::lock_guard lock(mutex_);
        holding_ = false;
    }
    changed_.notify_all();
}

}  // namespace pelmox::test
