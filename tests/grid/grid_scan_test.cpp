// pelmox-scan with --webdriver on a real Selenium Grid (the Selenium server jar as a
// standalone Grid on loopback, with Debian's chromedriver and Chromium): the same report
// as a local scan, scans side by side and queued, a session lost mid-scan, Stop while the
// Grid queues the request, a program that leaves at once mid-page, and credentials that
// never show.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "gate.h"
#include "local_server.h"
#include "process_watch.h"
#include "scan_process.h"
#include "selenium_grid.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::GridSettings;
using test::LocalServer;
using test::SeleniumGrid;

constexpr auto kScanBound = 180s;

bool from_browser(const httplib::Request& request)
{
    return request.get_header_value("User-Agent").find("Chrome") != std::string::npos;
}

void page(LocalServer& site, const std::string& path, const std::string& html, int status = 200)
{
    site.server().Get(path, [html, status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(html, "text/html");
    });
}

GridSettings with_slots(int slots)
{
    GridSettings settings;
    settings.max_sessions = slots;
    return settings;
}

bool has_line_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

using test::Gate;

// pelmox-scan as a user runs it from a shell, in a folder of its own, its report there.
class Scan : public test::ScanProcess {
public:
    explicit Scan(const std::vector<std::string>& args, const test::ScanSetup& setup = {})
        : test::ScanProcess(reporting_here(args), setup)
    {
    }
    [[nodiscard]] std::filesystem::path report() const { return folder() / "report.xlsx"; }

private:
    static std::vector<std::string> reporting_here(std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-o", "report.xlsx"});
        return args;
    }
};

class GridScanTest : public ::testing::Test {
protected:
    void start_grid(GridSettings settings = {})
    {
        grid = std::make_unique<SeleniumGrid>(std::move(settings));
    }

    void TearDown() override
    {
        // Handlers waiting at a gate let the servers stop.
        for (Gate* gate : {&gate, &other_gate}) gate->open();
        if (grid) {
            EXPECT_TRUE(eventually([&] { return grid->session_ids() == left_to_the_grid; }, 10s))
                << "the Grid still holds a session\n" << grid->log_tail();
        }
    }

    static void expect_clean_exit(test::ScanProcess& scan, int status = 0)
    {
        const std::optional<int> exit_status = scan.wait_for_exit(kScanBound);
        ASSERT_TRUE(exit_status.has_value()) << "the scan did not end\n" << scan.out();
        EXPECT_EQ(*exit_status, status) << scan.out() << scan.err();
    }

    std::unique_ptr<SeleniumGrid> grid;
    // Sessions that only the Grid's own idle timeout can end.
    std::vector<std::string> left_to_the_grid;
    LocalServer site;
    LocalServer other_site;
    Gate gate;
    Gate other_gate;
};

TEST_F(GridScanTest, AScanOnTheGridGivesTheSameReportAsALocalOne)
{
    start_grid();
    page(site, "/", R"(<a href="/a">a</a> <a href="/doc.pdf">pdf</a> <a href="/missing">gone</a>
                       <a href="http://elsewhere.test/x">ext</a>
                       <script>const a = document.createElement('a'); a.href = '/scripted';
                               document.body.appendChild(a);</script>)");
    page(site, "/a", R"(<a href="/">home</a> <a href="b">b</a>)");
    page(site, "/b", "<p>leaf</p>");
    page(site, "/scripted", "<p>added by a script</p>");
    page(site, "/missing", R"(<a href="/b">still harvested</a>)", 404);
    site.server().Get("/doc.pdf", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("%PDF-1.4 not really", "application/pdf");
    });
    site.start();

    Scan local({site.base_url() + "/"});
    expect_clean_exit(local, 1);
    Scan remote({"--webdriver", grid->url(), site.base_url() + "/"});
    expect_clean_exit(remote, 1);

    EXPECT_EQ(test::read_workbook(remote.report()), test::read_workbook(local.report()));
    std::vector<std::string> remote_lines = remote.out_lines();
    const std::string endpoint_line = "WebDriver endpoint: " + grid->url();
    ASSERT_GE(remote_lines.size(), 2u);
    EXPECT_EQ(remote_lines[1], endpoint_line);
    remote_lines.erase(remote_lines.begin() + 1);
    // A busy machine can take long enough over the browser's start to be told of it.
    std::erase_if(remote_lines, [](const std::string& line) { return line.rfind("Waiting for a browser", 0) == 0; });
    // The report lines differ in their paths only.
    remote_lines.pop_back();
    std::vector<std::string> local_lines = local.out_lines();
    local_lines.pop_back();
    EXPECT_EQ(remote_lines, local_lines);
    EXPECT_TRUE(remote.printed_line("[200] " + site.base_url() + "/scripted")) << remote.out();
    EXPECT_EQ(grid->queued_requests(), 0u);
}

// A page that opens a dialog as soon as the last is dismissed holds its session; the
// session is replaced on the Grid as a local one is, and every later page keeps its links.
TEST_F(GridScanTest, DialogsWithoutEndSpoilNoLaterPage)
{
    start_grid();
    page(site, "/", R"(<a href="/dialogs">d</a> <a href="/a">a</a> <a href="/b">b</a>)");
    page(site, "/dialogs", R"(<script>for (;;) alert('again');</script><a href="/behind">x</a>)");
    page(site, "/a", R"(<a href="/a/child">child</a>)");
    page(site, "/b", R"(<a href="/b/child">child</a>)");
    page(site, "/a/child", "<p>leaf</p>");
    page(site, "/b/child", "<p>leaf</p>");
    site.start();

    Scan local({site.base_url() + "/"});
    expect_clean_exit(local, 1);
    Scan remote({"--webdriver", grid->url(), site.base_url() + "/"});
    expect_clean_exit(remote, 1);

    EXPECT_EQ(test::read_workbook(remote.report()), test::read_workbook(local.report()));
    for (const Scan* scan : {&local, &remote}) {
        for (const char* path : {"/a/child", "/b/child"})
            EXPECT_TRUE(scan->printed_line("[200] " + site.base_url() + path)) << scan->out();
        EXPECT_TRUE(has_line_starting(scan->out_lines(), "Dialogs kept opening (unexpected alert open: "
                                                         "{Alert text : again}); starting a new browser session..."))
            << scan->out();
    }
}

// Each site's page waits until the other scan's browser is on its own page too: only
// two sessions at once get both scans past it.
TEST_F(GridScanTest, TwoScansRunAtOnceOnAGridWithTwoSlots)
{
    start_grid(with_slots(2));
    std::mutex mutex;
    std::condition_variable arrived;
    int browsers_waiting = 0;
    std::atomic<int> met{0};
    for (LocalServer* server : {&site, &other_site}) {
        page(*server, "/", R"(<a href="/meet">meet</a>)");
        page(*server, "/after", "<p>after</p>");
        server->server().Get("/meet", [&](const httplib::Request& request, httplib::Response& response) {
            if (from_browser(request)) {
                std::unique_lock lock(mutex);
                ++browsers_waiting;
                arrived.notify_all();
                if (arrived.wait_for(lock, 60s, [&] { return browsers_waiting >= 2; })) ++met;
            }
            response.set_content(R"(<a href="/after">after</a>)", "text/html");
        });
        server->start();
    }

    Scan first({"--webdriver", grid->url(), site.base_url()});
    Scan second({"--webdriver", grid->url(), other_site.base_url()});
    expect_clean_exit(first);
    expect_clean_exit(second);

    EXPECT_EQ(met, 2) << first.out() << second.out();
    for (auto [scan, server] : {std::pair{&first, &site}, std::pair{&second, &other_site}}) {
        EXPECT_TRUE(scan->printed_line("[200] " + server->base_url() + "/after")) << scan->out();
        const nlohmann::json book = test::read_workbook(scan->report());
        ASSERT_FALSE(book.empty());
        EXPECT_EQ(book[0]["rows"].size(), 3u) << book.dump();
    }
}

TEST_F(GridScanTest, AOneSlotGridMakesTheSecondScannerWaitAndThenRun)
{
    start_grid(with_slots(1));
    page(site, "/", R"(<a href="/hold">hold</a>)");
    site.server().Get("/hold", [&](const httplib::Request& request, httplib::Response& response) {
        if (from_browser(request)) gate.pass();
        response.set_content("<p>held</p>", "text/html");
    });
    site.start();
    page(other_site, "/", R"(<a href="/x">x</a>)");
    page(other_site, "/x", "<p>x</p>");
    other_site.start();

    Scan first({"--webdriver", grid->url(), site.base_url()});
    ASSERT_TRUE(gate.arrived_within(120s)) << first.out() << first.err();
    Scan second({"--webdriver", grid->url(), other_site.base_url()});
    const std::string waiting = "Waiting for a browser on " + grid->url() + "...";
    EXPECT_TRUE(second.wait_for_line(waiting, 60s)) << second.out();
    EXPECT_TRUE(eventually([&] { return grid->queued_requests() == 1; }, 10s)) << grid->log_tail();
    EXPECT_FALSE(has_line_starting(second.out_lines(), "[200]"));

    gate.open();
    expect_clean_exit(first);
    expect_clean_exit(second);
    EXPECT_TRUE(second.printed_line("[200] " + other_site.base_url() + "/x")) << second.out();
}

// How a session goes while the scan's probe of the next page holds it up: deleted (as
// the Grid does with a session idle past its timeout), or its driver gone (as with a
// node that went away). A dead driver's slot stays taken until the Grid's own timeout,
// so that case has a second slot.
enum class Loss { deleted_from_outside, driver_killed };

void PrintTo(Loss loss, std::ostream* out)
{
    *out << (loss == Loss::deleted_from_outside ? "deleted from outside" : "driver killed");
}

class LostSessionTest : public GridScanTest, public ::testing::WithParamInterface<Loss> {};

TEST_P(LostSessionTest, IsReplacedAndThePageTriedOnceMore)
{
    start_grid(with_slots(GetParam() == Loss::driver_killed ? 2 : 1));
    page(site, "/", R"(<a href="/a">a</a>)");
    page(site, "/a", R"(<a href="/b">b</a> <a href="/c">c</a>)");
    page(site, "/c", "<p>c</p>");
    std::atomic<int> browser_loads{0};
    site.server().Get("/b", [&](const httplib::Request& request, httplib::Response& response) {
        if (from_browser(request)) ++browser_loads;
        else gate.pass();
        response.set_content("<p>b</p>", "text/html");
    });
    site.start();

    Scan scan({"--webdriver", grid->url(), site.base_url()});
    ASSERT_TRUE(gate.arrived_within(120s)) << scan.out() << scan.err();
    // The Grid's list may lag the session that the scan already uses.
    std::vector<std::string> sessions;
    ASSERT_TRUE(eventually([&] { return (sessions = grid->session_ids()).size() == 1; }, 10s)) << grid->log_tail();
    if (GetParam() == Loss::deleted_from_outside) {
        grid->delete_session(sessions[0]);
    } else {
        const std::vector<pid_t> drivers = grid->driver_pids();
        ASSERT_EQ(drivers.size(), 1u);
        ASSERT_EQ(::kill(drivers[0], SIGKILL), 0);
        left_to_the_grid = sessions;
    }
    gate.open();
    expect_clean_exit(scan);

    const std::vector<std::string> lines = scan.out_lines();
    EXPECT_TRUE(has_line_starting(lines, "Browser session lost (")) << scan.out();
    EXPECT_FALSE(has_line_starting(lines, "[ERROR]")) << scan.out();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[200] " + site.base_url() + "/b"), 1);
    EXPECT_TRUE(scan.printed_line("[200] " + site.base_url() + "/c")) << scan.out();
    EXPECT_EQ(browser_loads, 1);
    EXPECT_NE(scan.err().find("4 URLs, 0 external, 0 files, 0 issues"), std::string::npos) << scan.err();
}

INSTANTIATE_TEST_SUITE_P(Grid, LostSessionTest, ::testing::Values(Loss::deleted_from_outside, Loss::driver_killed),
                         [](const auto& info) {
                             return info.param == Loss::deleted_from_outside ? "DeletedFromOutside" : "DriverKilled";
                         });

TEST_F(GridScanTest, StopEndsTheWaitForABrowserAndLeavesNothingQueued)
{
    start_grid(with_slots(1));
    const std::string taken = grid->open_session();
    page(site, "/", "<p>home</p>");
    site.start();

    Scan scan({"--webdriver", grid->url(), site.base_url()});
    const std::string waiting = "Waiting for a browser on " + grid->url() + "...";
    ASSERT_TRUE(scan.wait_for_line(waiting, 60s)) << scan.out();
    scan.interrupt();
    const std::optional<int> status = scan.wait_for_exit(10s);
    ASSERT_TRUE(status.has_value()) << "Stop did not end the wait\n" << scan.out();
    EXPECT_EQ(*status, 130);
    EXPECT_TRUE(scan.printed_line("Scan stopped.")) << scan.out();
    EXPECT_TRUE(std::filesystem::exists(scan.report()));
    EXPECT_TRUE(eventually([&] { return grid->queued_requests() == 0; }, 10s));

    // Once the slot is free, no session turns up for the scan that gave up.
    grid->delete_session(taken);
    ASSERT_TRUE(eventually([&] { return grid->session_ids().empty(); }, 5s));
    EXPECT_FALSE(eventually([&] { return !grid->session_ids().empty(); }, 5s));
}

// A program that leaves at once (the second Ctrl+C, or a kill) while the Grid's browser
// loads a page still frees its slot: the node's driver takes a Delete only after the
// navigation, which the program cannot wait for, so the session's keeper sends it and
// waits. Without it the slot stays taken until the Grid's idle timeout. With two
// browsers, one holds the page and the other is idle: both slots are freed.
enum class HurriedExit { second_ctrl_c, killed };

struct HurriedCase {
    const char* name;
    HurriedExit exit;
    int browsers;
};

void PrintTo(const HurriedCase& c, std::ostream* out) { *out << c.name; }

// Running keepers started by a scan whose environment holds `mark`.
std::vector<int> keepers_marked(const std::string& mark)
{
    std::vector<int> keepers;
    for (const test::ProcessInfo& process : test::all_processes()) {
        if (process.name != "pelmox-keeper" || process.state == 'Z') continue;
        std::ifstream environ_file("/proc/" + std::to_string(process.pid) + "/environ", std::ios::binary);
        const std::string environ_text{std::istreambuf_iterator<char>(environ_file), {}};
        if (environ_text.find(mark) != std::string::npos) keepers.push_back(process.pid);
    }
    return keepers;
}

class HurriedExitTest : public GridScanTest, public ::testing::WithParamInterface<HurriedCase> {};

TEST_P(HurriedExitTest, MidPageStillFreesTheSlot)
{
    const HurriedExit exit = GetParam().exit;
    const int browsers = GetParam().browsers;
    const auto sessions = static_cast<std::size_t>(browsers);
    start_grid(with_slots(browsers));
    page(site, "/", R"(<a href="/slow">slow</a>)");
    site.server().Get("/slow", [&](const httplib::Request& request, httplib::Response& response) {
        if (from_browser(request)) gate.pass();
        response.set_content("<p>slow</p>", "text/html");
    });
    site.start();

    const std::string mark = "PELMOX_KEEPER_TEST=" + std::to_string(::getpid()) + "-" + GetParam().name;
    Scan scan({"--webdriver", grid->url(), "--browsers", std::to_string(browsers), site.base_url()},
              {.env = {mark}});
    ASSERT_TRUE(gate.arrived_within(120s)) << scan.out() << scan.err();
    ASSERT_TRUE(eventually([&] { return grid->session_ids().size() == sessions; }, 30s)) << grid->log_tail();
    EXPECT_TRUE(eventually([&] { return keepers_marked(mark).size() == sessions; }, 10s));
    if (exit == HurriedExit::second_ctrl_c) {
        scan.interrupt();
        // Two signals sent at once are one pending signal; the first is taken at once.
        std::this_thread::sleep_for(500ms);
        scan.interrupt();
    } else {
        scan.kill_alone();
    }
    const std::optional<int> status = scan.wait_for_exit(10s);
    ASSERT_TRUE(status.has_value()) << "the program did not leave at once";
    EXPECT_EQ(*status, exit == HurriedExit::second_ctrl_c ? 130 : 128 + SIGKILL);
    // The page is still held, so its Delete waits behind its navigation; an idle
    // browser's goes through at once...
    EXPECT_TRUE(eventually([&] { return grid->session_ids().size() == 1; }, 20s)) << grid->log_tail();

    // ...and gets through once it ends; the keeper leaves then.
    gate.open();
    EXPECT_TRUE(eventually([&] { return grid->session_ids().empty(); }, 20s)) << grid->log_tail();
    EXPECT_TRUE(eventually([&] { return keepers_marked(mark).empty(); }, 10s));
}

INSTANTIATE_TEST_SUITE_P(Grid, HurriedExitTest,
                         ::testing::Values(HurriedCase{"SecondCtrlC", HurriedExit::second_ctrl_c, 1},
                                           HurriedCase{"Killed", HurriedExit::killed, 1},
                                           HurriedCase{"TwoBrowsersSecondCtrlC", HurriedExit::second_ctrl_c, 2},
                                           HurriedCase{"TwoBrowsersKilled", HurriedExit::killed, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// A scan that ends normally deletes its session itself, and its keeper leaves with it.
TEST_F(GridScanTest, AFinishedScanLeavesNoKeeper)
{
    start_grid();
    page(site, "/", "<p>home</p>");
    site.start();
    const std::string mark = "PELMOX_KEEPER_TEST=" + std::to_string(::getpid()) + "-finished";
    Scan scan({"--webdriver", grid->url(), site.base_url()}, {.env = {mark}});
    expect_clean_exit(scan);
    // The Grid's own list lags the Delete that the scan sent before it ended.
    EXPECT_TRUE(eventually([&] { return grid->session_ids().empty(); }, 10s)) << grid->log_tail();
    EXPECT_TRUE(eventually([&] { return keepers_marked(mark).empty(); }, 10s));
}

// The user information goes to the Grid as Basic authentication and nowhere else: not
// to stdout, stderr or the report, whether the scan runs or fails.
struct CredentialsCase {
    const char* name;
    const char* password;  // as given in the endpoint, percent-encoded
    bool closed_port;      // an endpoint where nothing listens
    bool malformed;        // the endpoint text cannot be used at all
    int exit_status;
};

void PrintTo(const CredentialsCase& c, std::ostream* out) { *out << c.name; }

class CredentialsTest : public GridScanTest, public ::testing::WithParamInterface<CredentialsCase> {};

constexpr const char* kSecret = "Sesame7731";

TEST_P(CredentialsTest, NeverShowUp)
{
    const CredentialsCase& c = GetParam();
    GridSettings settings;
    settings.user = "scan-bot";
    settings.password = std::string(kSecret) + ":x@y/z";
    start_grid(settings);
    page(site, "/", R"(<a href="/a">a</a>)");
    page(site, "/a", "<p>a</p>");
    site.start();
    // Port 1 on loopback: nothing listens there.
    const std::string address = "127.0.0.1:" + std::to_string(c.closed_port ? 1 : grid->port());
    std::string endpoint = "http://scan-bot:" + std::string(c.password) + "@" + address;
    if (c.malformed) endpoint += "?x=1";

    Scan scan({"--webdriver", endpoint, site.base_url()});
    expect_clean_exit(scan, c.exit_status);

    const std::string out = scan.out();
    const std::string err = scan.err();
    EXPECT_EQ(out.find(kSecret), std::string::npos) << out;
    EXPECT_EQ(err.find(kSecret), std::string::npos) << err;
    if (std::filesystem::exists(scan.report())) {
        EXPECT_EQ(test::read_workbook(scan.report()).dump().find(kSecret), std::string::npos);
    }
    if (!c.malformed) {
        EXPECT_TRUE(scan.printed_line("WebDriver endpoint: http://" + address)) << out;
    }
    if (c.exit_status == 0) {
        EXPECT_TRUE(scan.printed_line("[200] " + site.base_url() + "/a")) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grid, CredentialsTest,
    ::testing::Values(CredentialsCase{"Accepted", "Sesame7731%3Ax%40y%2Fz", false, false, 0},
                      CredentialsCase{"Refused", "Sesame7731%3Awrong", false, false, 3},
                      CredentialsCase{"NobodyListening", "Sesame7731%3Ax%40y%2Fz", true, false, 3},
                      CredentialsCase{"Malformed", "Sesame7731%3Ax%40y%2Fz", false, true, 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
