// A site that accepts the connection and never answers. The probe gives up after its
// waits for data and the browser after its page-load time-out (300 s in Chromium, so a
// stand-in driver gives that failure at once); the scan records the address and ends
// normally with its report.

#include <gtest/gtest.h>

#include "fault_fixture.h"
#include "raw_listener.h"

namespace pelmox {
namespace {

constexpr const char* kLoadTimeout = "timeout: Timed out receiving message from renderer: 300.000";

class SilentServerTest : public test::FaultFixture {
protected:
    test::RawListener silent{test::RawListener::silent()};
    test::DriverOnPath driver{FAKE_CHROMEDRIVER};
    test::ScopedEnv mode{"FAKE_WEBDRIVER_MODE", "navigate-error"};
    test::ScopedEnv match{"FAKE_WEBDRIVER_MATCH", silent.base_url()};
    test::ScopedEnv message{"FAKE_WEBDRIVER_MESSAGE", kLoadTimeout};
};

TEST_F(SilentServerTest, GivesErrAndAnIssueAndTheScanEnds)
{
    const std::string start = silent.base_url();
    run_scan(start, 60'000);

    EXPECT_EQ(crawl_text(), "[ERR] " + start + "\n[ERROR] " + start + " \u2192 " + kLoadTimeout + "\n");
    EXPECT_GE(silent.accepts(), 2) << "the probe should have tried HEAD and then GET";
    EXPECT_EQ(stats_text(), "URLs: 1 | External: 0 | Files: 0 | Issues: 1");
    expect_one_saved_report();
    EXPECT_FALSE(scanner.scanning);
    EXPECT_TRUE(left_in_temp().empty()) << ::testing::PrintToString(left_in_temp());
}

}  // namespace
}  // namespace pelmox
