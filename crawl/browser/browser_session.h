#pragma once
// One W3C WebDriver session with headless Chromium, served by a chromedriver process
// of its own, for the whole of one scan; or a session on a remote endpoint (a Selenium
// Grid), which can be lost on the way and renewed.

#include <memory>
#include <string>
#include <vector>

#include "credentials/site_credentials.h"
#include "grid/remote_browser.h"
#include "types/scan_types.h"
#include "webdriver/webdriver_client.h"
#include "webdriver/webdriver_error.h"

namespace pelmox {

// Dialogs kept opening faster than they could be dismissed on the way to a page: the
// document on show (left by an earlier page, or the page itself as it loads) keeps every
// command from the browser, and only renew() gives the next page a chance. what() is
// the driver's message on the last of them.
class DialogsWithoutEnd : public WebDriverCommandError {
public:
    explicit DialogsWithoutEnd(const std::string& message) : WebDriverCommandError("unexpected alert open", message) {}
};

class BrowserSession {
public:
    // Starts chromedriver (found on PATH, then in /usr/bin) on a free loopback port and
    // opens a session with the switches "--headless=new" and "--disable-gpu", and
    // "--user-agent=" + `user_agent` when one is given, so that every request the
    // browser makes for a page carries it. With `site`, the browser's requests to the
    // site's origin carry its headers and cookies, and no other request does
    // (site_access.h). With `resource_log`, the session keeps the performance log that
    // failed_resources() reads (chrome_capabilities.h). Throws WebDriverError.
    [[nodiscard]] static BrowserSession start(const std::string& user_agent = {},
                                              std::shared_ptr<const SiteCredentials> site = nullptr,
                                              bool resource_log = false);
    // Opens a session with the same capabilities on a remote endpoint (the site's
    // headers and cookies too, when the settings have them); no local process is started. Logs "Waiting for a browser on <endpoint>..." when New Session takes
    // more than a few seconds. Throws BrowserWaitStopped when the stop flag ended the
    // wait, WebDriverError otherwise.
    [[nodiscard]] static BrowserSession start_remote(RemoteBrowserSettings settings);

    BrowserSession(BrowserSession&&) noexcept;
    BrowserSession& operator=(BrowserSession&&) noexcept;
    BrowserSession(const BrowserSession&) = delete;
    BrowserSession& operator=(const BrowserSession&) = delete;
    // Ends the driver's process group if close() was not called, or deletes the remote
    // session within a few seconds; never throws.
    ~BrowserSession();

    // Navigate To; returns once the page has loaded. Dialogs the previous page left open
    // are dismissed on the way, so they fail only that page. Throws DialogsWithoutEnd
    // when they keep coming faster than that, WebDriverError otherwise.
    void navigate(const std::string& url);
    // Set Timeouts with the implicit wait only.
    void set_implicit_wait(int seconds);
    // Whether the session keeps the performance log.
    [[nodiscard]] bool logs_resources() const;
    // The subresources that failed on the page shown, named `page`, from its navigation
    // until now (resource_log.h): one Get Log, which empties the log. Called right after
    // get_page_source(). Throws WebDriverError, also where the endpoint has no log.
    [[nodiscard]] std::vector<FailedResource> failed_resources(const std::string& page);
    // The serialised document, as Get Page Source gives it. Empty when the last
    // navigation left the browser on the document it showed before (a download, a 204),
    // so that no stale links are harvested. Throws WebDriverError, also when the
    // navigation ended on the browser's own error page instead of the address.
    [[nodiscard]] std::string get_page_source();
    // The same, and the document's own address (after any redirect) in `document_url`.
    [[nodiscard]] std::string get_page_source(std::string& document_url);
    // Delete Session, then end and reap the driver process group. Throws WebDriverError
    // when the session could not be deleted; the processes are ended either way.
    void close();

    // Whether a local browser or driver that crashed or was killed fails its commands as
    // BrowserSessionLost, so that renew() can replace it: so for each browser of a scan of
    // several. Otherwise (the default) the driver's failure stands as it gave it, and
    // every later command fails as well. A remote session that ended is always lost so.
    void set_lost_when_gone(bool lost);

    // Deletes what may be left of the session and opens a new one with the same
    // capabilities: when it is gone (navigate(), set_implicit_wait() and
    // get_page_source() then throw BrowserSessionLost: a remote session ended, or, with
    // set_lost_when_gone(), a local browser or driver that crashed or was killed) and
    // after DialogsWithoutEnd. A remote session is opened as start_remote() does,
    // throwing as it does; a local one on the same driver, or on a new one when that one
    // no longer opens sessions (its group ended first). Throws WebDriverError.
    void renew();

private:
    struct Impl;
    explicit BrowserSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace pelmox
