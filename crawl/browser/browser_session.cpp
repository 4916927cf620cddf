#include "browser/browser_session.h"

#include "browser/document_read.h"
#include "browser/driver_process.h"
#include "browser/navigation_check.h"
#include "browser/resource_log.h"
#include "browser/site_access.h"
#include "grid/remote_browser.h"
#include "webdriver/chrome_capabilities.h"
#include "webdriver/webdriver_client.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

namespace pelmox {
namespace {

using Json = nlohmann::json;

constexpr auto kReadyBound = std::chrono::seconds(20);
constexpr auto kReadyPoll = std::chrono::milliseconds(25);
// A session being replaced is deleted within this; a driver that takes longer is replaced.
constexpr auto kDeleteBound = std::chrono::seconds(10);

// The capabilities with one more switch when a user agent is asked for, built as JSON so
// that any text stays one argument, the extension for the site's headers and cookies
// when there are any, and the performance log when asked for; exactly the usual ones
// otherwise.
std::string capabilities_for(const std::string& user_agent, bool site_access, bool resource_log)
{
    std::string capabilities = resource_log ? with_resource_log(kChromeCapabilities) : kChromeCapabilities;
    if (!user_agent.empty()) {
        Json json = Json::parse(capabilities);
        json["alwaysMatch"]["goog:chromeOptions"]["args"].push_back("--user-agent=" + user_agent);
        capabilities = json.dump();
    }
    return site_access ? with_site_access_extension(capabilities) : capabilities;
}

// A page may open dialogs without end; clearing them is bounded.
constexpr int kMostDialogsCleared = 20;
constexpr int kMostTriesPastDialogs = 5;

// Dismisses the dialogs still open, one by one: dismissing one lets the page's script
// go on to its next.
void clear_dialogs(WebDriverClient& client)
{
    for (int i = 0; i < kMostDialogsCleared && client.dismiss_alert(); ++i) {
    }
}

// Runs a command on the way to the next page. Under the session's default prompt
// handling ("dismiss and notify") a command that meets an open dialog dismisses it and
// fails; here such a dialog was left by the previous page (opened after its read, or
// one of several), so the dialogs are cleared and the command tried again. Ordinary
// pages cost no command for this. Dialogs that still come after that (a page that opens
// one as soon as the last is dismissed) are DialogsWithoutEnd.
template <class Command>
void past_dialogs(WebDriverClient& client, Command command)
{
    for (int tries = 1;; ++tries) {
        try {
            command();
            return;
        } catch (const WebDriverCommandError& error) {
            if (error.error() != "unexpected alert open") throw;
            if (tries == kMostTriesPastDialogs) throw DialogsWithoutEnd(error.what());
        }
        clear_dialogs(client);
    }
}

void wait_until_ready(WebDriverClient& client, const DriverProcess& driver)
{
    const auto deadline = std::chrono::steady_clock::now() + kReadyBound;
    while (!client.is_ready()) {
        if (driver.has_exited()) throw WebDriverError("chromedriver exited before it was ready");
        if (std::chrono::steady_clock::now() >= deadline)
            throw WebDriverError("chromedriver was not ready within 20 seconds");
        std::this_thread::sleep_for(kReadyPoll);
    }
}

}  // namespace

struct BrowserSession::Impl {
    std::optional<DriverProcess> driver;  // none for a remote endpoint
    WebDriverClient client;
    std::unique_ptr<RemoteBrowser> remote;  // null for the local driver
    std::string capabilities;               // of the local driver's session, kept for a renewal
    std::shared_ptr<const SiteCredentials> site;  // of the local driver's session, given again to a renewal
    bool resource_log = false;
    bool lost_when_gone = false;  // a local browser's crash is BrowserSessionLost
    // The document shown may lack the mark: nothing has read it since the last
    // navigation began (or the session started).
    bool unmarked = true;
    // Marking failed, and nothing was read since: a driver that hangs is not waited for
    // twice on every page.
    bool mark_failed = false;
    // Runtime.evaluate is chromedriver's own; what answers on a remote endpoint is not known.
    ReadCommand read_command = remote ? ReadCommand::execute_script : ReadCommand::runtime_evaluate;
};

namespace {

// A local chromedriver, ready, with a session of `capabilities`.
std::pair<DriverProcess, WebDriverClient> start_local(const std::string& capabilities)
{
    const std::string program = find_chromedriver(std::getenv("PATH"));
    const int port = free_loopback_port();
    DriverProcess driver = DriverProcess::spawn(program, port);
    WebDriverClient client("http://127.0.0.1:" + std::to_string(port));
    wait_until_ready(client, driver);
    client.new_session(capabilities);
    return {std::move(driver), std::move(client)};
}

// The network domain that the performance log turns on also keeps a copy of every
// response body for DevTools, which nothing here reads: a fifth to a quarter of what the
// log cost a heavy page on one core (bench/RESULTS.md). Without the copies the events
// are the same.
// An endpoint that refuses the command keeps them, and nothing else changes.
void keep_no_bodies(WebDriverClient& client)
{
    try {
        client.execute_cdp("Network.enable", {{"maxTotalBufferSize", 0}, {"maxResourceBufferSize", 0}});
    } catch (const WebDriverError&) {
    }
}

}  // namespace

BrowserSession BrowserSession::start(const std::string& user_agent, std::shared_ptr<const SiteCredentials> site,
                                     bool resource_log)
{
    std::string capabilities = capabilities_for(user_agent, site != nullptr, resource_log);
    auto [driver, client] = start_local(capabilities);
    // A failure from here ends the driver's group with the session.
    BrowserSession session(std::make_unique<Impl>(
        Impl{std::move(driver), std::move(client), nullptr, std::move(capabilities), site, resource_log}));
    if (resource_log) keep_no_bodies(session.impl_->client);
    if (site) install_site_access(session.impl_->client, *site);
    return session;
}

BrowserSession BrowserSession::start_remote(RemoteBrowserSettings settings)
{
    WebDriverClient client(settings.endpoint);
    auto remote = std::make_unique<RemoteBrowser>();
    remote->capabilities = capabilities_for(settings.user_agent, settings.site != nullptr, settings.resource_log);
    const bool resource_log = settings.resource_log;
    remote->settings = std::move(settings);
    open_remote_session(client, *remote, remote->capabilities.c_str());
    // A failure from here deletes the session again.
    BrowserSession session(
        std::make_unique<Impl>(Impl{std::nullopt, std::move(client), std::move(remote), {}, {}, resource_log}));
    if (resource_log) keep_no_bodies(session.impl_->client);
    if (const auto& site = session.impl_->remote->settings.site) install_site_access(session.impl_->client, *site);
    return session;
}

BrowserSession::BrowserSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BrowserSession::BrowserSession(BrowserSession&&) noexcept = default;
BrowserSession& BrowserSession::operator=(BrowserSession&&) noexcept = default;
// The driver's destructor ends its process group; the session goes with it. A remote
// session has no process to end, and is deleted instead.
BrowserSession::~BrowserSession()
{
    if (impl_ && impl_->remote) drop_remote_session(impl_->client, *impl_->remote);
}

namespace {

// A session that still answers does so quickly: its browser is idle between commands.
constexpr auto kAnswerBound = std::chrono::seconds(10);

// Call from a catch block for a failed command of a local session: rethrows the failure
// as BrowserSessionLost when the browser is gone (its driver exited, the session is no
// longer known, or it answers no command: Chromium crashed or was killed), unchanged
// otherwise. Dialogs without end have a renewal of their own.
[[noreturn]] void rethrow_local_failure(WebDriverClient& client, const DriverProcess& driver)
{
    const auto first_line = [](const std::string& text) { return text.substr(0, text.find('\n')); };
    try {
        throw;
    } catch (const DialogsWithoutEnd&) {
        throw;
    } catch (const InvalidSessionError& e) {
        throw BrowserSessionLost(first_line(e.what()));
    } catch (const WebDriverError& e) {
        // A page's own failure leaves a session that answers.
        if (driver.has_exited() || !client.session_answers(kAnswerBound)) throw BrowserSessionLost(first_line(e.what()));
        throw;
    }
}

// A command of the session (its Impl). With no session open (a renewal that failed
// half-way), and after a failure that lost the session (the browser or its driver gone,
// or a remote session ended), BrowserSessionLost.
template <class Session, class Command>
decltype(auto) run_command(Session& impl, Command&& command)
{
    WebDriverClient& client = impl.client;
    const RemoteBrowser* remote = impl.remote.get();
    if (!client.has_session())
        throw BrowserSessionLost(remote ? "no session is open on " + remote->settings.endpoint.url
                                        : std::string("no browser session is open"));
    try {
        return command();
    } catch (const WebDriverError&) {
        if (remote) rethrow_remote_failure(client);
        if (impl.lost_when_gone) rethrow_local_failure(client, *impl.driver);
        throw;
    }
}

}  // namespace

void BrowserSession::renew()
{
    Impl& impl = *impl_;
    impl.unmarked = true;
    impl.mark_failed = false;
    if (impl.remote) {
        drop_remote_session(impl.client, *impl.remote);
        open_remote_session(impl.client, *impl.remote, impl.remote->capabilities.c_str());
        if (impl.resource_log) keep_no_bodies(impl.client);
        const auto& site = impl.remote->settings.site;
        if (!site) return;
        try {
            install_site_access(impl.client, *site);
        } catch (const WebDriverError&) {
            // A session without the rules would load the site's pages without its headers:
            // it goes, and the next command asks for another.
            drop_remote_session(impl.client, *impl.remote);
            throw;
        }
        return;
    }
    // Deleting the session closes its browser, dialogs and all.
    bool renewed = false;
    try {
        if (impl.client.has_session()) impl.client.delete_session(kDeleteBound);
        impl.client.new_session(impl.capabilities);
        renewed = true;
    } catch (const WebDriverError&) {
        // The driver itself is at fault: a new one replaces it, its group ended first.
    }
    if (!renewed) {
        impl.driver->terminate();
        auto [driver, client] = start_local(impl.capabilities);
        impl.driver = std::move(driver);
        impl.client = std::move(client);
    }
    if (impl.resource_log) keep_no_bodies(impl.client);
    if (!impl.site) return;
    try {
        install_site_access(impl.client, *impl.site);
    } catch (const WebDriverError&) {
        // A session without the rules would load the site's pages without its headers:
        // it goes, and the next command meets no session and asks for another.
        try {
            impl.client.delete_session(kDeleteBound);
        } catch (const WebDriverError&) {
            impl.driver->terminate();
        }
        throw;
    }
}

void BrowserSession::navigate(const std::string& url)
{
    Impl& impl = *impl_;
    run_command(impl, [&] {
        // Normally the last page's read marked the document on show. The blank start
        // page, or one left by a failed page, is marked here, so that an address which
        // turns into a download is not taken for it. A failure to mark shows again, with
        // the browser's own message, in Navigate To.
        if (impl.unmarked && !impl.mark_failed) {
            try {
                past_dialogs(impl.client, [&impl] { (void)impl.client.execute_script(kMarkDocumentScript); });
            } catch (const DialogsWithoutEnd&) {
                throw;  // Navigate To would meet them too
            } catch (const WebDriverError&) {
                impl.mark_failed = true;
            }
        }
        impl.unmarked = true;
        past_dialogs(impl.client, [&impl, &url] { impl.client.navigate_to(url); });
    });
}

void BrowserSession::set_implicit_wait(int seconds)
{
    Impl& impl = *impl_;
    run_command(impl, [&] { impl.client.set_implicit_timeout(static_cast<long>(seconds) * 1000); });
}

// One script instead of Get Page Source: it gives the same serialisation and tells at
// once whether the navigation failed or left the previous document on show
// (document_read.h).
std::string BrowserSession::get_page_source()
{
    std::string ignored;
    return get_page_source(ignored);
}

std::string BrowserSession::get_page_source(std::string& document_url)
{
    Impl& impl = *impl_;
    return run_command(impl, [&] {
        DocumentRead read = read_document(impl.client, impl.read_command);
        impl.unmarked = false;
        impl.mark_failed = false;
        if (auto failure = navigation_failure(read)) throw WebDriverError(*failure);
        document_url = std::move(read.url);
        return std::move(read.source);
    });
}

void BrowserSession::set_lost_when_gone(bool lost) { impl_->lost_when_gone = lost; }

bool BrowserSession::logs_resources() const { return impl_->resource_log; }

std::vector<FailedResource> BrowserSession::failed_resources(const std::string& page)
{
    Impl& impl = *impl_;
    return run_command(impl, [&] { return judge_resource_log(impl.client.read_log("performance"), page); });
}

void BrowserSession::close()
{
    if (!impl_) return;
    if (impl_->remote) return close_remote_session(impl_->client, *impl_->remote);
    struct EndDriver {
        DriverProcess& driver;
        ~EndDriver() { driver.terminate(); }
    } end_driver{*impl_->driver};
    if (impl_->client.has_session()) impl_->client.delete_session();
}

}  // namespace pelmox
