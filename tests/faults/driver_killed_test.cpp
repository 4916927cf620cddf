// The real browser killed in the middle of a scan, while the site holds a page: a new
// browser replaces it (a new session on the driver that lives, else a new driver), the
// page is tried once more and the scan goes on; when no new browser can be had, the scan
// records every address left with its issue. Either way it writes its report and leaves
// no process and no temporary folder behind.

#include <gtest/gtest.h>

#include <QTest>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "fault_fixture.h"
#include "gate.h"
#include "limited_driver.h"
#include "local_server.h"
#include "process_watch.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

enum class Victim { whole_group, browser_only };

struct KillCase {
    const char* name;
    Victim victim;
    bool new_driver_starts = true;
};

// "Browser session lost (...); starting a new one...": a page found its browser gone.
bool tells_lost_session(const std::string& line) { return line.rfind("Browser session lost (", 0) == 0; }

class DriverKilledTest : public test::FaultFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override
    {
        if (!GetParam().new_driver_starts) one_driver.emplace(1);
        FaultFixture::SetUp();
        site.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"(<a href="/hold">h</a> <a href="/a">a</a> <a href="/b">b</a>)", "text/html");
        });
        // The browser's request for /hold waits until the test has killed it; the
        // probe's is answered at once.
        site.server().Get("/hold", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("User-Agent").find("HeadlessChrome") != std::string::npos) held.pass();
            res.set_content("<p>held</p>", "text/html");
        });
        for (const char* path : {"/a", "/b"})
            site.server().Get(path, [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"(<a href="/never">n</a>)", "text/html");
            });
        site.start();
    }

    void TearDown() override { held.open(); }

    // Kills the browser's processes once the site holds its page; the driver's group.
    int kill_while_held()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return held.arrived_within(0ms); }, 60'000))
            << "the browser never asked for /hold";
        const std::vector<int> drivers = test::running_drivers();
        EXPECT_EQ(drivers.size(), 1u);
        if (drivers.size() != 1) return -1;
        const int group = drivers[0];
        // The browser keeps its profile under the driver's own temporary folder.
        EXPECT_EQ(left_in_temp().size(), 1u) << ::testing::PrintToString(left_in_temp());
        if (GetParam().victim == Victim::whole_group) {
            EXPECT_EQ(::kill(-group, SIGKILL), 0);
        } else {
            for (const test::ProcessInfo& p : test::running_in_group(group))
                if (p.pid != group) ::kill(p.pid, SIGKILL);
        }
        held.open();
        return group;
    }

    void expect_nothing_left(int group)
    {
        EXPECT_TRUE(test::group_ends_within(group, 5s)) << test::describe(test::running_in_group(group));
        EXPECT_TRUE(test::running_drivers().empty());
        EXPECT_TRUE(left_in_temp().empty()) << left_in_temp().at(0);
    }

    // Made before the fixture looks at what TMPDIR holds, when the case asks for it.
    std::optional<test::LimitedDriverStarts> one_driver;
    test::Gate held;
    test::LocalServer site;
};

TEST_P(DriverKilledTest, TheBrowserIsReplacedAndThePageTriedOnceMore)
{
    const std::string base = site.base_url();
    scanner.url->setText(QString::fromStdString(base + "/"));
    press_start();
    const int group = kill_while_held();
    ASSERT_GT(group, 0);
    wait_for_end(0, 120'000);

    const std::vector<std::string> lines = crawl_lines();
    ASSERT_EQ(lines.size(), 7u) << crawl_text();
    EXPECT_EQ(lines[0], "[200] " + base);
    EXPECT_EQ(lines[1], "[200] " + base + "/hold");
    EXPECT_TRUE(tells_lost_session(lines[2])) << lines[2];
    EXPECT_TRUE(lines[2].ends_with("); starting a new one...")) << lines[2];
    EXPECT_EQ(lines[3], "Browser ready.");
    EXPECT_EQ(lines[4], "[200] " + base + "/a");
    EXPECT_EQ(lines[5], "[200] " + base + "/b");
    EXPECT_EQ(lines[6], "[404] " + base + "/never");
    EXPECT_TRUE(scanner.issues.empty());
    EXPECT_EQ(stats_text(), "URLs: 5 | External: 0 | Files: 0 | Issues: 0");
    expect_one_saved_report();
    EXPECT_FALSE(scanner.scanning);
    expect_nothing_left(group);
}

// The same kill, where no new driver starts.
class NoNewBrowserTest : public DriverKilledTest {};

TEST_P(NoNewBrowserTest, EveryAddressLeftGetsItsRowAndIssue)
{
    const std::string base = site.base_url();
    scanner.url->setText(QString::fromStdString(base + "/"));
    press_start();
    const int group = kill_while_held();
    ASSERT_GT(group, 0);
    wait_for_end(0, 120'000);

    const std::vector<std::string> left{base + "/hold", base + "/a", base + "/b"};
    ASSERT_EQ(scanner.results.size(), 4u);
    ASSERT_EQ(scanner.issues.size(), 3u);
    std::string expected = "[200] " + base + "\n";
    for (std::size_t i = 0; i < left.size(); ++i) {
        EXPECT_EQ(scanner.results[i + 1].url, left[i]);
        EXPECT_EQ(scanner.issues[i].url, left[i]);
        EXPECT_FALSE(scanner.issues[i].message.empty());
        expected += "[200] " + left[i] + "\n[ERROR] " + left[i] + " \u2192 " + scanner.issues[i].message + "\n";
    }
    // Each page looks for a new browser once, in vain.
    const std::vector<std::string> lines = crawl_lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), tells_lost_session), 3) << crawl_text();
    std::string crawl;
    for (const std::string& line : lines)
        if (!tells_lost_session(line)) crawl += line + "\n";
    ASSERT_EQ(crawl.substr(0, expected.size()), expected);
    // A browser that is gone may fail to end its session; that is told, once.
    const std::string rest = crawl.substr(expected.size());
    EXPECT_TRUE(rest.empty() || rest.rfind("[ERROR] closing the browser \u2192 ", 0) == 0) << rest;
    EXPECT_EQ(stats_text(), "URLs: 4 | External: 0 | Files: 0 | Issues: 3");
    expect_one_saved_report();
    EXPECT_FALSE(scanner.scanning);
    expect_nothing_left(group);
}

INSTANTIATE_TEST_SUITE_P(Kills, DriverKilledTest,
                         ::testing::Values(KillCase{"DriverAndBrowser", Victim::whole_group},
                                           KillCase{"BrowserOnly", Victim::browser_only}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Kills, NoNewBrowserTest,
                         ::testing::Values(KillCase{"DriverAndBrowser", Victim::whole_group, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
