// The exit cleanup, as the program runs it on exit while a scan may still run: it ends
// every browser of ours, including one whose start races with it, and no browser starts
// after it. It cannot be undone, hence this binary of its own.

#include "base/exit_cleanup.h"
#include "browser/browser_session.h"
#include "local_server.h"
#include "process_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace pelmox {
namespace {

using namespace std::chrono_literals;

TEST(ExitCleanup, EndsRunningAndStartingBrowsersAndForbidsNewOnes)
{
    test::LocalServer site;
    site.server().Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<a href=\"/x\">x</a>", "text/html");
    });
    site.start();

    BrowserSession running = BrowserSession::start();
    running.navigate(site.base_url() + "/");
    std::set<int> groups;
    for (int driver : test::running_drivers()) groups.insert(driver);
    ASSERT_EQ(groups.size(), 1u);

    std::string racing_outcome = "started";
    std::thread racing([&] {
        try {
            BrowserSession late = BrowserSession::start();
            late.navigate(site.base_url() + "/");
        } catch (const WebDriverError& error) {
            racing_outcome = error.what();
        }
    });
    // Let the racing start get under way (its driver spawned, the browser coming up).
    const auto race_end = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < race_end) {
        for (int driver : test::running_drivers()) groups.insert(driver);
        std::this_thread::sleep_for(5ms);
    }
    run_exit_cleanups();
    racing.join();

    EXPECT_NE(racing_outcome, "started");
    for (int group : groups)
        EXPECT_TRUE(test::group_ends_within(group, 5s)) << test::describe(test::running_in_group(group));
    EXPECT_THROW(running.navigate(site.base_url() + "/"), WebDriverError);
    EXPECT_THROW((void)BrowserSession::start(), WebDriverError);
    EXPECT_TRUE(test::running_drivers().empty());
}

}  // namespace
}  // namespace pelmox
