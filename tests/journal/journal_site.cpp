#include "journal_site.h"

namespace pelmox::test {

JournalSite::JournalSite(int extra_external)
{
    std::string many;
    for (int i = 0; i < extra_external; ++i) many += "<a href=\"http://many.test/" + std::to_string(i) + "\">m</a>\n";
    page("/", R"(<a href="/a">a</a> <a href="/b/">b</a> <a href="/missing">gone</a>
                 <a href="http://ext-one.test/x">one</a> <a href="/report.pdf">pdf</a> <a href="/a#top">a</a>)" +
                  many);
    page("/a", R"(<a href="/">home</a> <a href="/b">b</a> <a href="/c">c</a> <a href="http://ext-two.test/">two</a>
                  <a href="http://ext-one.test/x">one</a> <a href="/missing">gone</a> <a href="/missing">again</a>)");
    page("/b", R"(<a href="/missing">gone</a> <a href="/c">c</a> <a href="/held">held</a>
                  <a href="http://ext-three.test/y">three</a> <a href="/a">a</a>)");
    page("/held", R"(<a href="/d">d</a> <a href="http://ext-four.test/">four</a> <a href="/c">c</a>)");
    page("/c", R"(<a href="/d">d</a> <a href="/e">e</a> <a href="/missing#part">gone</a>)");
    page("/d", R"(<a href="/e">e</a> <a href="http://[::1/broken">bad</a> <a href="/never">never booked</a>)");
    page("/e", R"(<a href="/g">g</a> <a href="/d">d</a>)", 500);
    page("/g", "<p>leaf</p>");
    page("/missing", "<p>no such page</p>", 404);
    page("/report.pdf", R"(<a href="/g">g</a>)");
    server_.start();
}

JournalSite::~JournalSite()
{
    release();
    server_.stop();
}

void JournalSite::page(const std::string& path, const std::string& html, int status)
{
    server_.server().Get(path, [this, path, html, status](const httplib::Request& request, httplib::Response& response) {
        const bool from_browser = request.get_header_value("User-Agent").find("HeadlessChrome") != std::string::npos;
        if (path == "/") wait_if_held(Hold::first_request);
        if (path == "/held" && from_browser) wait_if_held(Hold::page_load);
        response.status = status;
        response.set_content(html, "text/html");
    });
}

void JournalSite::wait_if_held(Hold kind)
{
    std::unique_lock lock(mutex_);
    if (hold_ != kind || holding_) return;
    holding_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
}

void JournalSite::hold(Hold what)
{
    std::lock_guard lock(mutex_);
    hold_ = what;
    holding_ = false;
    released_ = false;
}

bool JournalSite::wait_until_holding(std::chrono::milliseconds bound)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return holding_; });
}

void JournalSite::release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

}  // namespace pelmox::test
