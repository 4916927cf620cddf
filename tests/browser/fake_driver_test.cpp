// The browser session against fake_chromedriver: the driver failures the real browser
// cannot produce on demand. The fake is put first on PATH as "chromedriver".

#include "browser_session.h"
#include "local_server.h"
#include "process_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

namespace pelmox {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> failure_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const WebDriverError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

class FakeDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() /
               ("pelmox-fake-driver-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        std::filesystem::create_symlink(FAKE_CHROMEDRIVER, dir_ / "chromedriver");
        const char* path = std::getenv("PATH");
        saved_path_ = path ? path : "";
        ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
        site_.server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<a href=\"/next\">next</a>", "text/html");
        });
        site_.server().Get("/bad", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<a href=\"/never\">never</a>", "text/html");
        });
        site_.start();
    }

    void TearDown() override
    {
        ::setenv("PATH", saved_path_.c_str(), 1);
        for (const char* name : {"FAKE_WEBDRIVER_MODE", "FAKE_WEBDRIVER_MESSAGE", "FAKE_WEBDRIVER_MATCH"})
            ::unsetenv(name);
        std::filesystem::remove_all(dir_);
        EXPECT_TRUE(test::running_drivers().empty());
    }

    static void set_mode(const std::string& mode) { ::setenv("FAKE_WEBDRIVER_MODE", mode.c_str(), 1); }
    std::string url(const std::string& path) const { return site_.base_url() + path; }

    static std::string load(BrowserSession& session, const std::string& address)
    {
        session.navigate(address);
        session.set_implicit_wait(2);
        return session.get_page_source();
    }

    std::filesystem::path dir_;
    std::string saved_path_;
    test::LocalServer site_;
};

TEST_F(FakeDriver, NormalModeServesPagesWithoutABrowser)
{
    BrowserSession session = BrowserSession::start();
    EXPECT_EQ(load(session, url("/page")), "<a href=\"/next\">next</a>");
    session.close();
}

TEST_F(FakeDriver, SessionThatCannotBeCreatedFailsTheStartWithItsMessage)
{
    set_mode("session-error");
    for (const std::string message :
         {"session not created: This version of ChromeDriver only supports Chrome version 1", ""}) {
        SCOPED_TRACE(message);
        ::setenv("FAKE_WEBDRIVER_MESSAGE", message.c_str(), 1);
        EXPECT_EQ(failure_of([] { (void)BrowserSession::start(); }), message);
        EXPECT_TRUE(test::running_drivers().empty());
    }
}

TEST_F(FakeDriver, DriverExitingAtStartFailsTheStart)
{
    set_mode("exit-at-start");
    EXPECT_EQ(failure_of([] { (void)BrowserSession::start(); }), "chromedriver exited before it was ready");
}

TEST_F(FakeDriver, NavigationErrorFailsOnlyThatPage)
{
    set_mode("navigate-error");
    ::setenv("FAKE_WEBDRIVER_MATCH", "/bad", 1);
    for (const std::string message : {"unknown error: net::ERR_CONNECTION_RESET", ""}) {
        SCOPED_TRACE(message);
        ::setenv("FAKE_WEBDRIVER_MESSAGE", message.c_str(), 1);
        BrowserSession session = BrowserSession::start();
        EXPECT_EQ(load(session, url("/page")), "<a href=\"/next\">next</a>");
        EXPECT_EQ(failure_of([&] { session.navigate(url("/bad")); }), message);
        EXPECT_EQ(load(session, url("/page")), "<a href=\"/next\">next</a>");
        session.close();
    }
}

TEST_F(FakeDriver, DriverDyingMidScanFailsEveryLaterPage)
{
    set_mode("die-at:2");
    BrowserSession session = BrowserSession::start();
    const int group = test::running_drivers().at(0);
    EXPECT_EQ(load(session, url("/page")), "<a href=\"/next\">next</a>");
    for (const char* path : {"/page", "/bad", "/page"}) {
        SCOPED_TRACE(path);
        const std::optional<std::string> failure = failure_of([&] { session.navigate(url(path)); });
        ASSERT_TRUE(failure.has_value());
        EXPECT_FALSE(failure->empty()) << "a transport failure carries libcurl's message";
    }
    EXPECT_TRUE(failure_of([&] { session.close(); }).has_value());
    EXPECT_TRUE(test::running_in_group(group).empty());
}

TEST_F(FakeDriver, DriverNeverReadyFailsTheStartWithinItsBound)
{
    set_mode("never-ready");
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_of([] { (void)BrowserSession::start(); }), "chromedriver was not ready within 20 seconds");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 30s);
}

}  // namespace
}  // namespace pelmox
