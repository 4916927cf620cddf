// The browser session against fake_chromedriver: the driver failures the real browser
// cannot produce on demand. The fake is put first on PATH as "chromedriver".

#include "browser/browser_session.h"
#include "failure_of.h"
#include "local_server.h"
#include "page_load.h"
#include "process_watch.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::load_page;
using test::ScopedEnv;

// Binds the error type once for the tests below. The result is an optional text, so a failure with
// an empty message still differs from no failure.
constexpr auto failure_of = &test::failure_of<WebDriverError>;

// Each test picks the fake's behaviour through FAKE_WEBDRIVER variables, which must be set before
// the session starts, since the driver process takes its environment when it is spawned.
class FakeDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::serve_page(site_.server(), "/page", "<a href=\"/next\">next</a>");
        // The site serves this page like the other one, so a failure to open it comes from the
        // driver and not from the server.
        test::serve_page(site_.server(), "/bad", "<a href=\"/never\">never</a>");
        site_.start();
    }

    // Runs after the test body's own sessions are destroyed, so a driver found here has outlived
    // its session.
    void TearDown() override { EXPECT_TRUE(test::running_drivers().empty()); }

    std::string url(const std::string& path) const { return site_.base_url() + path; }

    // Built with the fixture, so the fake is already on PATH when a test body starts its session.
    test::DriverOnPath driver_{FAKE_CHROMEDRIVER};
    test::LocalServer site_;
};

TEST_F(FakeDriver, NormalModeServesPagesWithoutABrowser)
{
    BrowserSession session = BrowserSession::start();
    EXPECT_EQ(load_page(session, url("/page")), "<a href=\"/next\">next</a>");
    session.close();
}

TEST_F(FakeDriver, SessionThatCannotBeCreatedFailsTheStartWithItsMessage)
{
    const ScopedEnv mode("FAKE_WEBDRIVER_MODE", "session-error");
    // The empty message checks that the driver's text is passed on as it is, with no substitute
    // put in its place.
    for (const std::string message :
         {"session not created: This version of ChromeDriver only supports Chrome version 1", ""}) {
        SCOPED_TRACE(message);
        const ScopedEnv said("FAKE_WEBDRIVER_MESSAGE", message);
        EXPECT_EQ(failure_of([] { (void)BrowserSession::start(); }), message);
        // A failed start hands back no session to close, so start itself must have ended the
        // driver by now.
        EXPECT_TRUE(test::running_drivers().empty());
    }
}

TEST_F(FakeDriver, DriverExitingAtStartFailsTheStart)
{
    const ScopedEnv mode("FAKE_WEBDRIVER_MODE", "exit-at-start");
    EXPECT_EQ(failure_of([] { (void)BrowserSession::start(); }), "chromedriver exited before it was ready");
}

TEST_F(FakeDriver, NavigationErrorFailsOnlyThatPage)
{
    const ScopedEnv mode("FAKE_WEBDRIVER_MODE", "navigate-error");
    // Limits the error to addresses matching /bad; the loads of /page before and after it show
    // that the same session stays usable.
    const ScopedEnv match("FAKE_WEBDRIVER_MATCH", "/bad");
    for (const std::string message : {"unknown error: net::ERR_CONNECTION_RESET", ""}) {
        SCOPED_TRACE(message);
        const ScopedEnv said("FAKE_WEBDRIVER_MESSAGE", message);
        BrowserSession session = BrowserSession::start();
        EXPECT_EQ(load_page(session, url("/page")), "<a href=\"/next\">next</a>");
        EXPECT_EQ(failure_of([&] { session.navigate(url("/bad")); }), message);
        EXPECT_EQ(load_page(session, url("/page")), "<a href=\"/next\">next</a>");
        session.close();
    }
}

TEST_F(FakeDriver, DriverDyingMidScanFailsEveryLaterPage)
{
    const ScopedEnv mode("FAKE_WEBDRIVER_MODE", "die-at:2");
    BrowserSession session = BrowserSession::start();
    // Taken while the driver is alive, because a dead one is no longer listed. The driver's
    // process id also serves as its process group id.
    const int group = test::running_drivers().at(0);
    EXPECT_EQ(load_page(session, url("/page")), "<a href=\"/next\">next</a>");
    for (const char* path : {"/page", "/bad", "/page"}) {
        SCOPED_TRACE(path);
        // With die-at:2 the first load succeeds, and each of these three navigations must fail,
        // not just the one during which the driver dies.
        const std::optional<std::string> failure = failure_of([&] { session.navigate(url(path)); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->empty()) << "a transport failure carries libcurl's message";
    }
    // Closing reports the lost driver as a failure too, yet must leave no process of its group
    // behind.
    EXPECT_TRUE(failure_of([&] { session.close(); }).has_value());
    EXPECT_TRUE(test::running_in_group(group).empty());
}

// A local session is renewed on its own driver while that one opens sessions, and on a
// new driver once it does not; the old driver's group ends with it.
TEST_F(FakeDriver, RenewOpensANewSessionOnTheSameDriverOrOnANewOne)
{
    for (const char* mode : {"normal", "one-session"}) {
        SCOPED_TRACE(mode);
        const ScopedEnv driver_mode("FAKE_WEBDRIVER_MODE", mode);
        BrowserSession session = BrowserSession::start();
        const int first = test::running_drivers().at(0);
        EXPECT_EQ(load_page(session, url("/page")), "<a href=\"/next\">next</a>");
        session.renew();
        EXPECT_EQ(load_page(session, url("/page")), "<a href=\"/next\">next</a>");
        const std::vector<int> drivers = test::running_drivers();
        // Exactly one driver may remain: a renewal that moves to a new driver has to end the old
        // one, not run both.
        ASSERT_EQ(drivers.size(), 1u);
        // Same driver in normal mode, a different one in one-session mode; the comparison of the
        // two booleans covers both.
        EXPECT_EQ(drivers[0] == first, std::string(mode) == "normal");
        session.close();
        EXPECT_TRUE(test::group_ends_within(first, 5s));
    }
}

TEST_F(FakeDriver, DriverNeverReadyFailsTheStartWithinItsBound)
{
    const ScopedEnv mode("FAKE_WEBDRIVER_MODE", "never-ready");
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_of([] { (void)BrowserSession::start(); }), "chromedriver was not ready within 20 seconds");
    // Leaves ten seconds over the driver's own limit of 20 for starting and cleaning up. It is
    // checked only once start has returned, so it cannot interrupt a hang.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);
}

}  // namespace
}  // namespace pelmox
