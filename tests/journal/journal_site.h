#pragma once
// A small site on loopback whose scan touches every part of the journal: pages linked
// many times over (a frontier with duplicates, links to visited pages), a broken link on
// several pages, a file, a page with an issue, a server error, external links in an order
// of their own. The server can hold the very first request, or the browser's load of
// one page, until the test lets it go.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "local_server.h"

namespace pelmox::test {

class JournalSite {
public:
    enum class Hold { nothing, first_request, page_load };

    // `extra_external` more external links on the first page, for a report that takes
    // a while to write.
    explicit JournalSite(int extra_external = 0);
    ~JournalSite();
    JournalSite(const JournalSite&) = delete;
    JournalSite& operator=(const JournalSite&) = delete;

    // "http://127.0.0.1:port/", the scan's start address.
    [[nodiscard]] std::string start_url() const { return server_.base_url() + "/"; }
    [[nodiscard]] std::string url(const std::string& path) const { return server_.base_url() + path; }

    // What the server holds from now on; a request once held is let go by release().
    void hold(Hold what);
    [[nodiscard]] bool wait_until_holding(std::chrono::milliseconds bound);
    void release();

private:
    void page(const std::string& path, const std::string& html, int status = 200);
    void wait_if_held(Hold kind);

    LocalServer server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Hold hold_ = Hold::nothing;
    bool holding_ = false;
    bool released_ = false;
};

}  // namespace pelmox::test
