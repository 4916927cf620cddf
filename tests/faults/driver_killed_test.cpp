// The real browser killed in the middle of a scan, while the site holds a page: the
// scan records every address left, closes what remains of the browser, writes its
// report and leaves no process and no temporary folder behind.

#include <gtest/gtest.h>

#include <QTest>

#include <signal.h>

#include <chrono>

#include "fault_fixture.h"
#include "gate.h"
#include "local_server.h"
#include "process_watch.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

enum class Victim { whole_group, browser_only };

struct KillCase {
    const char* name;
    Victim victim;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class DriverKilledTest : public test::FaultFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    void SetUp() override
    {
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

    test::Gate held;
    test::LocalServer site;
};

TEST_P(DriverKilledTest, EveryAddressLeftGetsItsRowAndIssueAndNothingRemains)
{
    const std::string base = site.base_url();
    scanner.url->setText(QString::fromStdString(base + "/"));
    press_start();
    ASSERT_TRUE(QTest::qWaitFor([this] { return held.arrived_within(0ms); }, 60'000))
        << "the browser never asked for /hold";

    const std::vector<int> drivers = test::running_drivers();
    ASSERT_EQ(drivers.size(), 1u);
    const int group = drivers[0];
    // The browser keeps its profile under the driver's own temporary folder.
    ASSERT_EQ(left_in_temp().size(), 1u) << ::testing::PrintToString(left_in_temp());
    EXPECT_FALSE(std::filesystem::is_empty(left_in_temp()[0]));

    if (GetParam().victim == Victim::whole_group) {
        ASSERT_EQ(::kill(-group, SIGKILL), 0);
    } else {
        for (const test::ProcessInfo& p : test::running_in_group(group))
            if (p.pid != group) ::kill(p.pid, SIGKILL);
    }
    held.open();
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
    const std::string crawl = crawl_text();
    ASSERT_EQ(crawl.substr(0, expected.size()), expected);
    // A browser that is gone may fail to end its session; that is told, once.
    const std::string rest = crawl.substr(expected.size());
    EXPECT_TRUE(rest.empty() || rest.rfind("[ERROR] closing the browser \u2192 ", 0) == 0) << rest;
    EXPECT_EQ(stats_text(), "URLs: 4 | External: 0 | Files: 0 | Issues: 3");
    expect_one_saved_report();
    EXPECT_FALSE(scanner.scanning);

    EXPECT_TRUE(test::group_ends_within(group, 5s)) << test::describe(test::running_in_group(group));
    EXPECT_TRUE(test::running_drivers().empty());
    EXPECT_TRUE(left_in_temp().empty()) << left_in_temp().at(0);
}

INSTANTIATE_TEST_SUITE_P(Kills, DriverKilledTest,
                         ::testing::Values(KillCase{"DriverAndBrowser", Victim::whole_group},
                                           KillCase{"BrowserOnly", Victim::browser_only}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
