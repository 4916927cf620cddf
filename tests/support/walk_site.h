#pragma once
// A site on loopback made to tell a scan with one browser from one with several: its
// first pages answer the browser slowly and the later ones fast, so that pages loaded at
// once finish out of order; links made by a script, a file, a broken link, a page with a
// link that cannot be parsed, external links on a second loopback host (one broken), and
// enough depth and breadth for --max-depth, --max-urls and an exclude to cut the walk
// in the middle of the frontier. Every request is logged; any page's answer to the
// browser can be held until the test lets it go; a robots.txt and a page's Retry-After
// are there when a test asks for them.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "local_server.h"

namespace pelmox::test {

class WalkSite {
public:
    WalkSite();
    ~WalkSite();
    WalkSite(const WalkSite&) = delete;
    WalkSite& operator=(const WalkSite&) = delete;

    // "http://127.0.0.1:port/", the scan's start address; a page's address.
    [[nodiscard]] std::string start_url() const { return site_.base_url() + "/"; }
    [[nodiscard]] std::string url(const std::string& path) const { return site_.base_url() + path; }

    // One request, as the site saw it arrive.
    struct Request {
        std::string method;  // HEAD for the status probe, GET for the browser
        std::string path;
        std::chrono::steady_clock::time_point at;
    };
    [[nodiscard]] std::vector<Request> requests() const;
    // The pages the browser asked for (GET of an HTML page), each once.
    [[nodiscard]] std::set<std::string> pages_loaded() const;

    // The paths of the pages whose answers to the browser were made, in that order.
    [[nodiscard]] std::vector<std::string> pages_answered() const;

    // robots.txt's text from now on; empty (the default): no robots.txt (404).
    void serve_robots(const std::string& text);
    // How many times robots.txt was asked for.
    [[nodiscard]] std::size_t robots_requests() const;
    // The next status probe (HEAD) of `path` gets 503 with "Retry-After: `seconds`";
    // the requests after it are answered as usual.
    void answer_busy_once(const std::string& path, int seconds);
    // From now on every status probe of these paths gets 503, with no Retry-After.
    void answer_overloaded(const std::set<std::string>& paths);

    // From now on, the browser's load of every page is held until release() (the
    // status probe is not): for a test that needs pages in progress.
    void hold_pages();
    // Waits until `count` page loads are held; false when they are not within `bound`.
    [[nodiscard]] bool wait_until_holding(std::size_t count, std::chrono::milliseconds bound);
    void release();

private:
    void page(const std::string& path, const std::string& html, std::chrono::milliseconds delay = {},
              int status = 200);

    LocalServer site_;
    LocalServer other_host_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    std::vector<std::string> answered_;
    std::string robots_;
    std::size_t robots_requests_ = 0;
    std::string busy_path_;
    std::set<std::string> overloaded_;
    int busy_seconds_ = 0;
    bool holding_ = false;
    std::size_t held_ = 0;
};

}  // namespace pelmox::test
