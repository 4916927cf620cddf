// The real program in a real window: a user types an address, presses Start, and closes
// the window while the scan is starting its browser, crawling (with one browser or
// three), or writing its report.
// The program must end at once, cleanly, with no half-written report and nothing of its
// own left running or left in its temporary folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "gate.h"
#include "local_server.h"
#include "process_watch.h"
#include "selenium_grid.h"
#include "temp_dir.h"
#include "virtual_display.h"
#include "wait_until.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "PELMOX WEBSITE SCANNER - SLOW SINGLE THREAD CRAWL TO AVOID BANS";

enum class Phase { starting, crawling, reporting };

struct ClosePhase {
    const char* name;
    Phase phase;
    int signal_number = 0;  // ended by this signal (Ctrl+C in a terminal, say) instead of the window's close
    int browsers = 1;       // --browsers on the program's command line
};

// The process groups of the chromedrivers that process `parent` started.
std::vector<int> driver_groups_of(int parent)
{
    std::vector<int> groups;
    for (const test::ProcessInfo& p : test::all_processes())
        if (p.parent == parent && p.name == "chromedriver" && p.state != 'Z') groups.push_back(p.group);
    return groups;
}

void PrintTo(const ClosePhase& c, std::ostream* out) { *out << c.name; }

// Enough links that writing them into the report takes a moment to close the window in.
constexpr int kReportLinks = 200'000;

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::path& entry : test::folder_entries(folder)) names.push_back(entry.filename().string());
    return names;
}

// What the program left in its TMPDIR, leaving out the toolkit's per-user runtime folder
// ("runtime-" + user), which Qt makes there for a session that has none and keeps.
std::vector<std::string> left_in_tmpdir(const std::filesystem::path& folder)
{
    std::vector<std::string> left;
    for (std::string& name : names_in(folder))
        if (name.rfind("runtime-", 0) != 0) left.push_back(std::move(name));
    return left;
}

bool holds_pending_report(const std::filesystem::path& folder)
{
    for (const std::string& name : names_in(folder))
        if (name.rfind(".scan_", 0) == 0) return true;
    return false;
}

// What a user does: click into the URL field, replace its text, press Start.
void type_address_and_start(const std::string& display, const std::string& address)
{
    const std::vector<std::string> env{"DISPLAY=" + display};
    ASSERT_EQ(test::run_program({"xdotool", "mousemove", "400", "40", "click", "1"}, env), 0);
    ASSERT_EQ(test::run_program({"xdotool", "key", "ctrl+a"}, env), 0);
    ASSERT_EQ(test::run_program({"xdotool", "type", "--delay", "5", address}, env), 0);
    ASSERT_EQ(test::run_program({"xdotool", "mousemove", "50", "67", "click", "1"}, env), 0);
}

// The program's window on `display` once it shows, within 20 s.
std::optional<unsigned long> window_of(test::ChildProcess& app, test::VirtualDisplay& display)
{
    std::optional<unsigned long> window;
    (void)test::wait_until([&] {
        return (window = display.find_window(kTitle)).has_value() || app.wait_for_exit(0ms).has_value();
    }, 20s);
    if (window) std::this_thread::sleep_for(300ms);  // let the window map and lay out
    return window;
}

class SiteCrawlerTest : public ::testing::TestWithParam<ClosePhase> {
protected:
    void SetUp() override
    {
        std::string many;
        if (GetParam().phase == Phase::reporting) {
            for (int i = 0; i < kReportLinks; ++i)
                many += "<a href=\"http://other.test/" + std::to_string(i) + "\">x</a>\n";
        }
        // The first page holds the browser until the test lets it go (crawling), or
        // gives the report a great many external links to write (reporting).
        site.server().Get("/", [this, many](const httplib::Request& req, httplib::Response& res) {
            if (GetParam().phase == Phase::crawling &&
                req.get_header_value("User-Agent").find("HeadlessChrome") != std::string::npos)
                held.pass();
            res.set_content(R"(<a href="/next">next</a>)" + many, "text/html");
        });
        site.start();
    }

    void TearDown() override { held.open(); }

    const test::TempDir workdir;
    const test::TempDir scratch;  // the program's TMPDIR
    test::Gate held;
    test::LocalServer site;
};

TEST_P(SiteCrawlerTest, ClosingTheWindowEndsTheProgramAtOnceWithNothingLeft)
{
    const Phase phase = GetParam().phase;
    test::VirtualDisplay display;
    std::vector<std::string> command{SITE_CRAWLER};
    if (GetParam().browsers > 1) command.insert(command.end(), {"--browsers", std::to_string(GetParam().browsers)});
    test::ChildProcess app(
        command, {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb", "TMPDIR=" + scratch.path().string()},
        workdir.path().string());
    const std::optional<unsigned long> window = window_of(app, display);
    ASSERT_TRUE(window.has_value()) << "the window never showed";

    type_address_and_start(display.name(), site.base_url() + "/");
    std::optional<int> driver_group;
    switch (phase) {
    case Phase::starting:
        ASSERT_TRUE(test::wait_until([&] { return (driver_group = test::driver_group_of(app.pid())).has_value(); }, 30s))
            << "the scan never started its browser";
        break;
    case Phase::crawling:
        ASSERT_TRUE(held.arrived_within(60s)) << "the scan never reached the browser";
        // Read from /proc, as the starting phase reads it: waited for, not taken at once.
        ASSERT_TRUE(test::wait_until([&] { return (driver_group = test::driver_group_of(app.pid())).has_value(); }, 30s))
            << "no chromedriver of the program was seen";
        // Every browser started, one of them holding the page.
        ASSERT_TRUE(test::wait_until(
            [&] { return driver_groups_of(app.pid()).size() == static_cast<std::size_t>(GetParam().browsers); }, 60s));
        break;
    case Phase::reporting:
        ASSERT_TRUE(test::wait_until([&] {
            if (!driver_group) driver_group = test::driver_group_of(app.pid());
            return holds_pending_report(workdir.path());
        }, 120s)) << "the scan never began its report";
        break;
    }

    const std::vector<int> driver_groups = driver_groups_of(app.pid());
    const int signal_number = GetParam().signal_number;
    const auto closed_at = std::chrono::steady_clock::now();
    if (signal_number != 0) ::kill(app.pid(), signal_number);
    else display.request_close(*window);
    const std::optional<int> status = app.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 1s);
    EXPECT_EQ(*status, signal_number == 0 ? 0 : 128 + signal_number);
    if (driver_group) {
        EXPECT_TRUE(test::group_ends_within(*driver_group, 5s))
            << test::describe(test::running_in_group(*driver_group));
    }
    for (const int group : driver_groups)
        EXPECT_TRUE(test::group_ends_within(group, 5s)) << test::describe(test::running_in_group(group));
    EXPECT_TRUE(left_in_tmpdir(scratch.path()).empty()) << "left in TMPDIR: " << left_in_tmpdir(scratch.path()).at(0);
    if (phase == Phase::reporting) {
        // The report may have been finished just before the close; never half of it.
        for (const std::string& name : names_in(workdir.path())) EXPECT_EQ(name.rfind("scan_", 0), 0u) << name;
    } else {
        EXPECT_TRUE(std::filesystem::is_empty(workdir.path())) << "an unfinished scan wrote a report";
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, SiteCrawlerTest,
                         ::testing::Values(ClosePhase{"Starting", Phase::starting},
                                           ClosePhase{"Crawling", Phase::crawling},
                                           ClosePhase{"Reporting", Phase::reporting},
                                           ClosePhase{"CrawlingInterrupted", Phase::crawling, SIGINT},
                                           ClosePhase{"CrawlingTerminated", Phase::crawling, SIGTERM},
                                           ClosePhase{"CrawlingThreeBrowsers", Phase::crawling, 0, 3},
                                           ClosePhase{"CrawlingThreeBrowsersInterrupted", Phase::crawling, SIGINT, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Qt's own options reach Qt: with no DISPLAY, -platform and -display put the window on
// the test's display, and the scan's flags among them still count.
TEST(SiteCrawlerOptions, QtTakesItsOwnAndTheFlagsTheRest)
{
    test::VirtualDisplay display;
    const test::TempDir workdir;
    test::ChildProcess app({SITE_CRAWLER, "-platform", "xcb", "--max-urls", "2", "-display", display.name(), "-style",
                            "Fusion"},
                           {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, workdir.path().string());
    const std::optional<unsigned long> window = window_of(app, display);
    ASSERT_TRUE(window.has_value()) << "the window never showed on " << display.name();
    display.request_close(*window);
    EXPECT_EQ(app.wait_for_exit(5s), 0);
}

// What needs no window is answered without one: with no display at all, --help,
// --print-config and a bad flag end at once with their status and their text.
TEST(SiteCrawlerOptions, HelpPrintConfigAndABadFlagNeedNoDisplay)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_part;
        std::string err_part;
    };
    const std::vector<Case> cases{
        {{"--help"}, 0, "--max-urls", ""},
        {{"-style", "Fusion", "--print-config", "--max-urls", "4"}, 0, "max-urls = 4", ""},
        {{"--max-urls", "0"}, 2, "", "site_crawler: --max-urls must be 1 or more: 0"},
        {{"--no-such-flag"}, 2, "", "site_crawler: The following argument was not expected: --no-such-flag"},
        {{"-platform"}, 2, "", "site_crawler: -platform needs a value"},
    };
    const test::TempDir workdir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const std::filesystem::path out = workdir.path() / "out", err = workdir.path() / "err";
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> argv{SITE_CRAWLER};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::optional<int> status;
        {
            test::ChildProcess app(argv, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, workdir.path().string(),
                                   out_fd, err_fd);
            status = app.wait_for_exit(30s);
        }
        ::close(out_fd);
        ::close(err_fd);
        EXPECT_EQ(status, c.status) << test::file_text(err);
        EXPECT_NE(test::file_text(out).find(c.out_part), std::string::npos) << test::file_text(out);
        EXPECT_NE(test::file_text(err).find(c.err_part), std::string::npos) << test::file_text(err);
    }
}

// With its browser on a Grid, a window closed while a page loads: the program ends at
// once all the same, and its session goes once the page is done (the node's driver takes
// the Delete only then), instead of holding the slot until the Grid's idle timeout.
TEST(SiteCrawlerOnAGrid, ClosingTheWindowMidPageStillFreesTheSlot)
{
    test::SeleniumGrid grid;
    test::Gate held;
    test::LocalServer site;
    site.server().Get("/", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("User-Agent").find("HeadlessChrome") != std::string::npos) held.pass();
        res.set_content("<p>slow</p>", "text/html");
    });
    site.start();
    const test::OpenOnExit open_on_exit(held);
    const test::TempDir workdir;
    test::VirtualDisplay display;
    test::ChildProcess app({SITE_CRAWLER, "--webdriver", grid.url()},
                           {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"}, workdir.path().string());
    const std::optional<unsigned long> window = window_of(app, display);
    ASSERT_TRUE(window.has_value()) << "the window never showed";
    type_address_and_start(display.name(), site.base_url() + "/");
    ASSERT_TRUE(held.arrived_within(120s)) << "the scan never reached the browser";
    // The Grid's list may lag the session that the scan already uses.
    ASSERT_TRUE(test::eventually([&] { return grid.session_ids().size() == 1; }, 10s)) << grid.log_tail();

    display.request_close(*window);
    const std::optional<int> status = app.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(grid.session_ids().size(), 1u) << "the page is held, so its navigation still runs";
    held.open();
    EXPECT_TRUE(test::eventually([&] { return grid.session_ids().empty(); }, 20s)) << grid.log_tail();
}

}  // namespace
}  // namespace pelmox
