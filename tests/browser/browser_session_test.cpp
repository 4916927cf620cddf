// The browser session against the real Chromium and its driver, on loopback pages.
// Run as an unprivileged user: Chromium keeps its sandbox and refuses root.

#include "base/page_limits.h"
#include "browser/browser_session.h"
#include "browser/document_read.h"
#include "browser/driver_process.h"
#include "browser/navigation_check.h"
#include "failure_of.h"
#include "files.h"
#include "gate.h"
#include "local_server.h"
#include "packed_text.h"
#include "page_load.h"
#include "process_watch.h"
#include "raw_listener.h"
#include "url/url_rules.h"
#include "wait_until.h"
#include "webdriver/chrome_capabilities.h"
#include "webdriver/webdriver_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::LocalServer;
using test::load_page;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The message with which loading `address` failed; nothing when it loaded.
std::optional<std::string> load_failure(BrowserSession& session, const std::string& address)
{
    return test::failure_of<WebDriverError>([&] { (void)load_page(session, address); });
}

// Files in `dir` whose names start with `stem` (a download and its partial file).
std::vector<std::string> files_starting_with(const std::filesystem::path& dir, const std::string& stem)
{
    std::vector<std::string> found;
    for (const std::filesystem::path& entry : test::folder_entries(dir))
        if (entry.filename().string().starts_with(stem)) found.push_back(entry.string());
    return found;
}

void serve_html(httplib::Response& response, const std::string& html)
{
    response.set_content(html, "text/html; charset=utf-8");
}

// A page whose source the read packs (past kPackedSourceChars): links, escapes, text
// beyond ASCII and beyond the BMP, raw text; `script` goes first into its head.
std::string large_page(const std::string& script = "")
{
    std::string html = "<!DOCTYPE html><html><head><script>" + script + "</script><script>if (1 < 2) {}</script>"
                        "</head><body>";
    for (int n = 0; html.size() < 2 * kPackedSourceChars; ++n)
        html += "<p><a href=\"/l/" + std::to_string(n) + "?a=1&amp;b=2\">caf\u00e9 \u2192 \U0001F600 " +
                std::to_string(n) + "</a> &lt;x&gt; \"q\"</p>\n";
    return html + "<a href=\"/last-of-the-large\">last</a></body></html>";
}

class RealBrowser : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        site_ = std::make_unique<LocalServer>();
        httplib::Server& server = site_->server();
        server.Get("/load-handler", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<html><body><script>window.addEventListener('load', () => {"
                                 " const a = document.createElement('a'); a.href = '/added-on-load';"
                                 " document.body.appendChild(a); });</script></body></html>");
        });
        server.Get("/set-cookie", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "flavour=oat; Path=/");
            serve_html(response, "<p>cookie set</p>");
        });
        server.Get("/show-cookie", [](const httplib::Request& request, httplib::Response& response) {
            serve_html(response, "<p id=\"cookie\">[" + request.get_header_value("Cookie") + "]</p>");
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
            serve_html(response, "<h1>Not here</h1><a href=\"/from-the-404-page\">home</a>");
        });
        server.Get("/missing-empty", [](const httplib::Request&, httplib::Response& response) {
            response.status = 404;
        });
        server.Get("/no-content", [](const httplib::Request&, httplib::Response& response) {
            response.status = 204;
        });
        server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/landing", 302);
        });
        server.Get("/script-moved", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<script>location.replace('/landing');</script><a href=\"/left-behind\">x</a>");
        });
        server.Get("/landing", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<a href=\"/landing-link\">landed</a>");
        });
        server.Get("/docs/page", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<a href=\"sibling\">relative</a>");
        });
        // Markup whose serialisation has corners: namespaces, escapes, comments, raw text.
        server.Get("/markup", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<!DOCTYPE html><!-- a comment --><html lang=\"en\"><head><title>A &amp; B</title>"
                                 "<script>if (1 < 2 && 3 > 2) {}</script></head><body>"
                                 "<a href=\"/q?a=1&amp;b=&quot;2&quot;\" title='it&#39;s'>caf\u00e9 \u2192</a>"
                                 "<svg viewBox=\"0 0 1 1\"><a xlink:href=\"/svg-link\"><rect/></a></svg>"
                                 "<math><mi>x</mi></math><template><a href=\"/in-template\"></a></template>"
                                 "<noscript><img src=\"/n.png\"></noscript><br><input value=\"<>\"></body></html>");
        });
        server.Get("/xhtml", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"><body>"
                                 "<a href=\"/from-xhtml\">x</a></body></html>",
                                 "application/xhtml+xml");
        });
        server.Get("/xhtml-comment", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><script>"
                                 "document.body.appendChild(document.createComment('a--b'));</script></body></html>",
                                 "application/xhtml+xml");
        });
        server.Get("/svg", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<svg xmlns=\"http://www.w3.org/2000/svg\"><a href=\"/from-svg\"><rect/></a></svg>",
                                 "image/svg+xml");
        });
        server.Get("/emptied", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<script>document.removeChild(document.documentElement);</script>");
        });
        server.Get("/large", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, large_page());
        });
        // Packing fails at once: the read sends the plain text.
        server.Get("/large-no-packing", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, large_page("window.CompressionStream = function () { throw new Error('no'); };"));
        });
        // The page goes on to another address while its source is being packed.
        server.Get("/large-moving-on", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, large_page("Response.prototype.arrayBuffer = function () {"
                                            " location.href = '/landing'; return new Promise(() => {}); };"));
        });
        // Its own CompressionStream packs its source into 128 MiB of zeros.
        server.Get("/deflate-bomb", [bomb = test::deflate_bomb_page(std::size_t{128} << 20,
                                                                   "<a href=\"/after-the-bomb\">x</a>")](
                                        const httplib::Request&, httplib::Response& response) {
            serve_html(response, bomb);
        });
        server.Get("/plain", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<a href=\"/not-a-link\">plain text</a>", "text/plain");
        });
        server.Get("/latin1", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<p>caf\xe9</p>", "text/html; charset=iso-8859-1");
        });
        // Elements a current browser keeps inside a select.
        server.Get("/select", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<a href=\"/before\">b</a><select><option><img src=\"/in-option.png\">x</option>"
                                 "<a href=\"/in-select\">a</a><div><img src=\"/i.png\"></div></select>"
                                 "<a href=\"/after\">c</a>");
        });
        // Asks for a password, which a headless browser has no way to ask the user for.
        server.Get("/sign-in", [](const httplib::Request&, httplib::Response& response) {
            response.status = 401;
            response.set_header("WWW-Authenticate", "Basic realm=\"members\"");
            serve_html(response, "<p>members only</p><a href=\"/from-the-401-page\">home</a>");
        });
        // Dialogs in a row as the page loads; each WebDriver command meets one of them.
        server.Get("/dialogs-on-load", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<script>alert('one'); confirm('two'); prompt('three');</script>"
                                 "<a href=\"/after-dialogs\">x</a>");
        });
        server.Get("/many-dialogs", [](const httplib::Request&, httplib::Response& response) {
            serve_html(response, "<script>for (let i = 1; i <= 8; ++i) alert('dialog ' + i);</script>");
        });
        // Offered as an attachment: without the download block, Chromium saves it.
        server.Get(R"(/files/(.+\.zip))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_header("Content-Disposition", "attachment; filename=\"" + request.matches[1].str() + "\"");
            response.set_content(std::string("PK\x05\x06", 4) + std::string(18, '\0'), "application/zip");
        });
        site_->start();
    }
    static void TearDownTestSuite() { site_.reset(); }

    static std::string url(const std::string& path) { return site_->base_url() + path; }

    // Starts a session and notes its process group, which must hold the browser too.
    BrowserSession start()
    {
        BrowserSession session = BrowserSession::start();
        const std::vector<int> drivers = test::running_drivers();
        EXPECT_EQ(drivers.size(), 1u);
        if (!drivers.empty()) {
            groups_.push_back(drivers.front());
            EXPECT_GT(test::running_in_group(drivers.front()).size(), 1u) << "no browser in the driver's group";
        }
        return session;
    }

    // After every test, every session is gone: nothing of its process groups runs.
    void TearDown() override
    {
        for (int group : groups_)
            EXPECT_TRUE(test::group_ends_within(group, 5s)) << test::describe(test::running_in_group(group));
        EXPECT_TRUE(test::running_drivers().empty());
    }

    static inline std::unique_ptr<LocalServer> site_;
    std::vector<int> groups_;
};

// What one session gives for each address: its source, or the failure of that page
// alone. After every address the session goes on serving ordinary pages.
TEST_F(RealBrowser, EachAddressGivesItsSourceOrItsOwnFailure)
{
    enum class Outcome { source_has, source_is, failure_has, failure_is };
    struct Case {
        const char* what;
        std::string address;
        Outcome outcome;
        std::string text;
    };
    // Reads the request, then closes without a byte of answer.
    test::RawListener closer([](test::RawConnection& connection) { (void)connection.read_request_head(); });
    const std::string refused = "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/";
    const Case cases[] = {
        {"a link added by the load handler", url("/load-handler"), Outcome::source_has, "href=\"/added-on-load\""},
        {"a 404 page with a body", url("/missing"), Outcome::source_has, "href=\"/from-the-404-page\""},
        // The browser shows its own stand-in page: no failure, since the server answered,
        // and nothing of the browser's page to harvest.
        {"an empty 404", url("/missing-empty"), Outcome::source_is, ""},
        {"a 204 after a page with links", url("/no-content"), Outcome::source_is, ""},
        {"an HTTP redirect", url("/moved"), Outcome::source_has, "href=\"/landing-link\""},
        {"a script's redirect", url("/script-moved"), Outcome::source_has, "href=\"/landing-link\""},
        {"a page whose source comes packed", url("/large"), Outcome::source_has, "href=\"/last-of-the-large\""},
        // The document it was packing went away: the driver reads the one after it.
        {"a page that moves on while its source is packed", url("/large-moving-on"), Outcome::source_has,
         "href=\"/landing-link\""},
        // The page made its packed source a deflate bomb: no more than the bound is unpacked.
        {"a page whose packing gives a deflate bomb", url("/deflate-bomb"), Outcome::failure_is,
         "the browser's packed page source unpacks to " + std::string(kPageSourceBoundText)},
        {"a connection closed without an answer", closer.base_url() + "/", Outcome::failure_is,
         "unknown error: net::ERR_EMPTY_RESPONSE"},
        {"a refused connection", refused, Outcome::failure_has, "net::ERR_CONNECTION_REFUSED"},
        {"a relative address, which the driver refuses", "example", Outcome::failure_has, ""},
        // Headless, the browser cannot ask for a password: it shows its error page blank.
        {"an authentication challenge", url("/sign-in"), Outcome::failure_is,
         "unknown error: the browser showed its error page without an error code"},
        // More dialogs than the commands spent on the page; the first one is told.
        {"dialogs as the page loads", url("/dialogs-on-load"), Outcome::failure_has,
         "unexpected alert open: {Alert text : one}"},
        {"eight dialogs in a row", url("/many-dialogs"), Outcome::failure_has,
         "unexpected alert open: {Alert text : dialog 1}"},
    };

    BrowserSession session = start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool fails = c.outcome == Outcome::failure_has || c.outcome == Outcome::failure_is;
        if (fails) {
            const std::optional<std::string> failure = load_failure(session, c.address);
            ASSERT_TRUE(failure.has_value()) << "the page loaded";
            if (c.outcome == Outcome::failure_is) EXPECT_EQ(*failure, c.text);
            else EXPECT_TRUE(contains(*failure, c.text)) << *failure;
        } else {
            const std::string source = load_page(session, c.address);
            if (c.outcome == Outcome::source_is) EXPECT_EQ(source, c.text);
            else EXPECT_TRUE(contains(source, c.text)) << source.substr(0, 300);
        }
        EXPECT_TRUE(contains(load_page(session, url("/landing")), "href=\"/landing-link\""));
        EXPECT_TRUE(contains(load_page(session, url("/docs/page")), "href=\"sibling\""));
    }
    session.close();
}

// The session reads the source with its own script; that must give, character for
// character, what the driver's Get Page Source gives for the same document, whether the
// source came plain or packed, by either command.
TEST_F(RealBrowser, SourceReadEqualsGetPageSource)
{
    const int port = free_loopback_port();
    DriverProcess driver = DriverProcess::spawn(find_chromedriver(std::getenv("PATH")), port);
    groups_.push_back(driver.pid());
    WebDriverClient client("http://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(test::wait_until([&] { return client.is_ready(); }, 20s, 25ms)) << "chromedriver was not ready";
    client.new_session(kChromeCapabilities);
    const struct {
        const char* path;
        std::size_t answer_size;  // 5: the source came packed
    } cases[] = {{"/markup", 4},  {"/load-handler", 4}, {"/missing", 4}, {"/xhtml", 4},
                 {"/xhtml-comment", 4}, {"/svg", 4},    {"/emptied", 4}, {"/plain", 4},
                 {"/latin1", 4},  {"/large", 5},        {"/large-no-packing", 4}};
    for (const auto& [path, answer_size] : cases) {
        SCOPED_TRACE(path);
        client.navigate_to(url(path));
        const std::string expected = client.page_source();
        const nlohmann::json answer = client.execute_script(kReadDocumentScript);
        ASSERT_TRUE(answer.is_array());
        EXPECT_EQ(answer.size(), answer_size);
        // The expression answers for itself, unless the source is to be packed.
        client.navigate_to(url(path));
        const nlohmann::json quick = client.evaluate_in_page(kQuickReadExpression);
        if (expected.size() >= kPackedSourceChars)
            EXPECT_TRUE(quick.is_null()) << quick.dump().substr(0, 100);
        else
            EXPECT_TRUE(quick == nlohmann::json::array({false, url(path), "", expected}))
                << quick.dump().substr(0, 300);
        // Read again on a fresh load, as the session reads it, by each command.
        for (const ReadCommand how : {ReadCommand::runtime_evaluate, ReadCommand::execute_script}) {
            client.navigate_to(url(path));
            ReadCommand command = how;
            const DocumentRead read = read_document(client, command);
            EXPECT_EQ(command, how);
            EXPECT_FALSE(read.seen_before);
            EXPECT_EQ(read.source, expected);
            EXPECT_TRUE(read_document(client, command).seen_before);
        }
    }
    client.delete_session();
    driver.terminate();
}

// The browser keeps other elements inside a select and serialises them there; the
// harvest finds them in place.
TEST_F(RealBrowser, LinksInsideASelectSurviveTheSourceAndTheHarvest)
{
    BrowserSession session = start();
    EXPECT_EQ(harvest_links(load_page(session, url("/select"))),
              (std::vector<std::string>{"/before", "/in-option.png", "/in-select", "/i.png", "/after"}));
    session.close();
}

TEST_F(RealBrowser, CookiesCarryWithinASessionButNotIntoTheNext)
{
    {
        BrowserSession session = start();
        (void)load_page(session, url("/set-cookie"));
        EXPECT_TRUE(contains(load_page(session, url("/show-cookie")), "[flavour=oat]"));
        session.close();
    }
    BrowserSession next = start();
    EXPECT_TRUE(contains(load_page(next, url("/show-cookie")), "<p id=\"cookie\">[]</p>"));
    next.close();
}

TEST_F(RealBrowser, ArchiveIsNeitherDownloadedNorTakenForThePreviousPage)
{
    const std::string stem = "pelmox-archive-" + std::to_string(::getpid());
    BrowserSession session = start();
    // As the first address and after a page with a relative link: the browser stays on
    // the document it had, and none of that may be handed out as the archive's source.
    EXPECT_EQ(load_page(session, url("/files/" + stem + "-first.zip")), "");
    EXPECT_TRUE(contains(load_page(session, url("/docs/page")), "href=\"sibling\""));
    EXPECT_EQ(load_page(session, url("/files/" + stem + ".zip")), "");
    // A source that came packed was marked all the same.
    EXPECT_TRUE(contains(load_page(session, url("/large")), "href=\"/last-of-the-large\""));
    EXPECT_EQ(load_page(session, url("/files/" + stem + "-after-large.zip")), "");
    // The next real page is harvested again.
    EXPECT_TRUE(contains(load_page(session, url("/landing")), "href=\"/landing-link\""));
    std::this_thread::sleep_for(1s);  // a download, if one had started, would land by now
    session.close();

    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    for (const std::filesystem::path& dir :
         {std::filesystem::path(home) / "Downloads", std::filesystem::path(home), std::filesystem::current_path()}) {
        SCOPED_TRACE(dir.string());
        EXPECT_TRUE(files_starting_with(dir, stem).empty());
    }
}

// A failed page leaves the browser's error page on show, which no read has marked; an
// address after it that turns into a download or a 204 is neither that failure again
// nor the error page's source.
TEST_F(RealBrowser, DownloadAfterAFailedPageIsNoFailure)
{
    const std::string stem = "pelmox-after-failure-" + std::to_string(::getpid());
    const std::string refused = "http://127.0.0.1:" + std::to_string(free_loopback_port()) + "/";
    test::RawListener closer([](test::RawConnection& connection) { (void)connection.read_request_head(); });
    BrowserSession session = start();
    EXPECT_TRUE(load_failure(session, refused).has_value());
    EXPECT_EQ(load_page(session, url("/files/" + stem + ".zip")), "");
    EXPECT_TRUE(load_failure(session, closer.base_url() + "/").has_value());
    EXPECT_EQ(load_page(session, url("/no-content")), "");
    session.close();
}

// A dialog that a page opens after it was read meets the next page's Navigate To; that
// page still loads.
TEST_F(RealBrowser, DialogOpenedAfterTheReadDoesNotFailTheNextPage)
{
    test::Gate go;
    std::atomic<bool> opening{false};
    LocalServer late;
    // The dialog opens once the test lets the page's request through, and right after
    // the page has told the server so.
    late.server().Get("/late", [](const httplib::Request&, httplib::Response& response) {
        serve_html(response, "<script>fetch('/go').then(() => { navigator.sendBeacon('/opening');"
                             " alert('late'); });</script><a href=\"/late-link\">l</a>");
    });
    late.server().Get("/go", [&go](const httplib::Request&, httplib::Response& response) {
        go.pass();
        response.set_content("", "text/plain");
    });
    late.server().Post("/opening", [&opening](const httplib::Request&, httplib::Response&) { opening = true; });
    late.start();
    const test::OpenOnExit let_go(go);

    BrowserSession session = start();
    EXPECT_TRUE(contains(load_page(session, late.base_url() + "/late"), "href=\"/late-link\""));
    go.open();
    ASSERT_TRUE(test::wait_until([&] { return opening.load(); }, 30s, 10ms));
    std::this_thread::sleep_for(200ms);  // the page opens its dialog right after telling
    EXPECT_TRUE(contains(load_page(session, url("/landing")), "href=\"/landing-link\""));
    EXPECT_TRUE(contains(load_page(session, url("/docs/page")), "href=\"sibling\""));
    session.close();
}

// A page that moves on by itself a moment after it was read: its move begins once the
// next page's answer has begun to arrive (the next page's cookie tells it so), and that
// answer is held until the document it moves to is asked for (or a bound passes), so
// that without a guard its move commits in place of the next page. The next page's read
// must be of the next page.
TEST_F(RealBrowser, APageThatMovesOnAfterItsReadIsNotReadAsTheNextOne)
{
    struct Arrivals {
        std::mutex mutex;
        std::condition_variable changed;
        std::set<std::string> arrived;
        void add(const std::string& what)
        {
            std::lock_guard lock(mutex);
            arrived.insert(what);
            changed.notify_all();
        }
        bool within(const std::string& what, std::chrono::milliseconds bound)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, bound, [&] { return arrived.contains(what); });
        }
    } moved_to;
    const struct {
        const char* what;
        const char* move;  // a statement of the page's script; N is the case's number
    } cases[] = {
        {"a script's change of location", "location.href = '/moved-to?n=N';"},
        {"a refresh", "const refresh = document.createElement('meta'); refresh.httpEquiv = 'refresh';"
                      " refresh.content = '0;url=/moved-to?n=N'; document.head.appendChild(refresh);"},
        {"a form's submission", "document.getElementById('form').submit();"},
        {"a step back in its history", "history.back();"},
    };
    LocalServer site;
    site.server().Get("/before", [](const httplib::Request&, httplib::Response& response) {
        serve_html(response, "<a href=\"/before-link\">before</a>");
    });
    site.server().Get("/moving", [&cases](const httplib::Request& request, httplib::Response& response) {
        const std::string n = request.get_param_value("n");
        std::string move = cases[std::stoul(n)].move;
        for (std::size_t at; (at = move.find('N')) != std::string::npos;) move.replace(at, 1, n);
        serve_html(response, "<form id=\"form\" action=\"/moved-to\"><input name=\"n\" value=\"" + n +
                                 "\"></form><a href=\"/moving-link\">moving</a><script>"
                                 "const poll = setInterval(() => { if (!document.cookie.includes('next-" + n +
                                 "=begun')) return; clearInterval(poll); " + move + " }, 1);</script>");
    });
    site.server().Get("/moved-to", [&moved_to](const httplib::Request& request, httplib::Response& response) {
        moved_to.add(request.get_param_value("n"));
        serve_html(response, "<a href=\"/moved-to-link\">moved</a>");
    });
    site.server().Get("/next", [&moved_to](const httplib::Request& request, httplib::Response& response) {
        const std::string n = request.get_param_value("n");
        response.set_header("Set-Cookie", "next-" + n + "=begun; Path=/");
        auto body = std::make_shared<std::string>("<a href=\"/next-link\">next</a>" + std::string(100'000, ' '));
        response.set_content_provider(body->size(), "text/html; charset=utf-8",
                                      [&moved_to, body, n](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          if (offset > 0) return sink.write(body->data() + offset, body->size() - offset);
                                          if (!sink.write(body->data(), 64)) return false;
                                          (void)moved_to.within(n, 2s);
                                          return true;
                                      });
    });
    site.start();

    BrowserSession session = start();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string n = std::to_string(i);
        EXPECT_TRUE(contains(load_page(session, site.base_url() + "/before?n=" + n), "href=\"/before-link\""));
        EXPECT_TRUE(contains(load_page(session, site.base_url() + "/moving?n=" + n), "href=\"/moving-link\""));
        const std::string next = load_page(session, site.base_url() + "/next?n=" + n);
        EXPECT_TRUE(contains(next, "href=\"/next-link\"")) << next.substr(0, 300);
    }
    session.close();
}

TEST_F(RealBrowser, SessionLeftWithoutCloseEndsEveryProcess)
{
    BrowserSession session = start();
    (void)load_page(session, url("/landing"));
    // TearDown checks that the destructor ended the driver and the browser.
}

}  // namespace
}  // namespace pelmox
