#include "grid/remote_browser.h"

#include <utility>

namespace pelmox {
namespace {

// A free slot gives a browser within a few seconds; past this, the request is queued.
constexpr auto kWaitNotice = std::chrono::seconds(5);
// Whatever is left of a session is deleted within this, so that giving it up never
// holds the scan long (a node that went away may not answer at all).
constexpr auto kDropBound = std::chrono::seconds(5);
// A session that still answers does so quickly: its browser is idle between commands.
constexpr auto kAnswerBound = std::chrono::seconds(10);

std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

}  // namespace

void open_remote_session(WebDriverClient& client, RemoteBrowser& remote, const char* capabilities)
{
    const RemoteBrowserSettings& settings = remote.settings;
    NewSessionWait wait;
    wait.timeout = settings.new_session_timeout;
    wait.stop = settings.stop;
    wait.notice_after = kWaitNotice;
    if (settings.log)
        wait.notice = [&settings] { settings.log("Waiting for a browser on " + settings.endpoint.url + "..."); };
    const std::string stopped = "stopped while waiting for a browser on " + settings.endpoint.url;
    try {
        client.new_session(capabilities, wait);
    } catch (const RequestAbandoned&) {
        throw BrowserWaitStopped(stopped);
    }
    remote.listed.emplace(settings.endpoint, client.session_id());
    // The answer arrived as Stop came: the session is not kept.
    if (settings.stop != nullptr && *settings.stop) {
        drop_remote_session(client, remote);
        throw BrowserWaitStopped(stopped);
    }
}

void drop_remote_session(WebDriverClient& client, RemoteBrowser& remote) noexcept
{
    try {
        if (client.has_session()) client.delete_session(kDropBound);
        if (remote.listed) remote.listed->deleted();
    } catch (...) {
        // Gone already, or not answering: the keeper tries for longer, in the background.
    }
    remote.listed.reset();
}

void close_remote_session(WebDriverClient& client, RemoteBrowser& remote)
{
    struct Unlist {
        RemoteBrowser& remote;
        ~Unlist() { remote.listed.reset(); }
    } unlist{remote};
    if (client.has_session()) client.delete_session();
    if (remote.listed) remote.listed->deleted();
}

void rethrow_remote_failure(WebDriverClient& client)
{
    try {
        throw;
    } catch (const InvalidSessionError& e) {
        throw BrowserSessionLost(first_line(e.what()));
    } catch (const WebDriverError& e) {
        // A page's own failure leaves a session that answers; a node gone, or a browser
        // that crashed, does not.
        if (!client.session_answers(kAnswerBound)) throw BrowserSessionLost(first_line(e.what()));
        throw;
    }
}

}  // namespace pelmox
