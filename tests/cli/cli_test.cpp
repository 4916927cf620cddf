// pelmox-scan end to end, as a script or CI runs it: a loopback site, the stand-in
// driver (the real Chromium where the browser's own behaviour matters), the report
// read back, the exit statuses, and Ctrl+C.

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "gate.h"
#include "local_server.h"
#include "process_watch.h"
#include "scan_process.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kArrow = " \u2192 ";

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        page("/", R"(<a href="/a">a</a> <a href="/doc.pdf">pdf</a> <a href="http://elsewhere.invalid/x">x</a>)");
        page("/a", R"(<a href="/">home</a>)");
        page("/doc.pdf", "%PDF");
        site.server().Get("/held", [this](const httplib::Request& request, httplib::Response& res) {
            if (request.method == "GET") held.pass();
            res.set_content(R"(<a href="/after">after</a>)", "text/html");
        });
        page("/after", "after");
        site.start();
        base = site.base_url();
    }
    void TearDown() override { held.open(); }

    void page(const std::string& path, const std::string& html, int status = 200)
    {
        test::serve_page(site.server(), path, html, status);
    }

    // pelmox-scan in the working folder, finding `driver` first, with `env` added.
    [[nodiscard]] test::ScanSetup setup_with(const test::DriverFolder& driver,
                                             const std::vector<std::string>& env = {}) const
    {
        test::ScanSetup setup{.env = {"PATH=" + driver.path_variable()}, .workdir = workdir.path()};
        setup.env.insert(setup.env.end(), env.begin(), env.end());
        return setup;
    }

    [[nodiscard]] std::vector<std::filesystem::path> files_in_workdir() const
    {
        return test::folder_entries(workdir.path());
    }

    // Presses Ctrl+C once pelmox-scan loads the held page; the group of its driver, or
    // nothing when it did not get that far.
    std::optional<int> interrupt_while_held(test::ScanProcess& cli)
    {
        const std::optional<int> group = cli.driver_group(30s);
        if (!group || !held.arrived_within(30s)) return std::nullopt;
        cli.interrupt();
        if (!cli.wait_for_line("Scan stopped.", 10s)) return std::nullopt;
        return group;
    }

    test::Gate held;
    test::LocalServer site;
    std::string base;
    test::TempDir workdir;
    test::DriverFolder fake_driver{FAKE_CHROMEDRIVER};
};

TEST_F(CliTest, LogsEveryLineOnStdoutAndWritesTheReport)
{
    const std::string report = (workdir.path() / "site.xlsx").string();
    const test::ScanRun run = test::run_scan_to_end({"--no-progress", "-o", "site.xlsx", base}, setup_with(fake_driver));
    EXPECT_EQ(run.status, 0) << run.err;
    const Lines expected{"Initializing browser...",
                         "Browser ready.",
                         "[200] " + base,
                         "[200] " + base + "/a",
                         "[200] " + base + "/doc.pdf",
                         "[FILE] " + base + "/doc.pdf",
                         "EXCEL SAVED" + kArrow + report};
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.err.find("Report: " + report), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("3 URLs, 1 external, 1 files, 0 issues, 0 broken"), std::string::npos) << run.err;

    const nlohmann::json book = test::read_workbook(report);
    using Json = nlohmann::json;
    EXPECT_EQ(test::sheet_values(book, "URLs"),
              Json::array({Json::array({base, 200}), Json::array({base + "/a", 200}),
                           Json::array({base + "/doc.pdf", 200})}));
    EXPECT_EQ(test::sheet_values(book, "External"), Json::array({Json::array({"http://elsewhere.invalid/x"})}));
}

TEST_F(CliTest, TheDefaultReportIsNamedAfterTheTimeInTheWorkingFolder)
{
    const test::ScanRun run = test::run_scan_to_end({base + "/a"}, setup_with(fake_driver));
    ASSERT_EQ(run.status, 0) << run.err;
    const auto files = files_in_workdir();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.starts_with("scan_") && name.ends_with(".xlsx") && name.size() == 25) << name;
    EXPECT_EQ(run.out.back(), "EXCEL SAVED" + kArrow + files[0].string());
}

struct ExitCase {
    friend void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }
    const char* name;
    std::vector<std::string> args;  // "{base}" stands for the site's address
    std::vector<std::string> driver_env;
    int status;
    bool report_written;
    const char* err_part;
};

class CliExitTest : public CliTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(CliExitTest, TellsHowTheScanEndedByItsStatus)
{
    const ExitCase& c = GetParam();
    std::vector<std::string> args;
    for (std::string arg : c.args) {
        if (arg.starts_with("{base}")) arg.replace(0, 6, base);
        args.push_back(arg);
    }
    page("/broken", R"(<a href="/gone">gone</a>)");
    page("/gone", "gone", 404);
    // Nothing listens there: a checked link to it is broken.
    page("/external", R"(<a href="http://127.0.0.4:1/nobody">nobody</a>)");
    std::filesystem::create_directory(workdir.path() / "locked");
    ::chmod((workdir.path() / "locked").c_str(), 0555);

    const test::ScanRun run = test::run_scan_to_end(args, setup_with(fake_driver, c.driver_env));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.err_part), std::string::npos) << run.err;

    bool report = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(workdir.path()))
        report = report || entry.path().extension() == ".xlsx";
    EXPECT_EQ(report, c.report_written);
    if (c.status == 2) {
        EXPECT_TRUE(run.out.empty()) << "no browser is started";
    }
    ::chmod((workdir.path() / "locked").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CliExitTest,
    ::testing::Values(
        ExitCase{"Clean", {"{base}"}, {}, 0, true, "0 broken"},
        ExitCase{"BrokenLink", {"{base}/broken"}, {}, 1, true, "1 broken"},
        ExitCase{"ExternalLinkNotChecked", {"{base}/external"}, {}, 0, true, "0 broken, in"},
        ExitCase{"BrokenExternalLink", {"--check-external", "{base}/external"}, {}, 1, true,
                 "0 broken, 1 external broken"},
        ExitCase{"PageFailure", {"{base}"}, {"FAKE_WEBDRIVER_MODE=navigate-error", "FAKE_WEBDRIVER_MATCH=/a"}, 1, true,
                 "1 issues"},
        ExitCase{"NoUrl", {}, {}, 2, false, "URL is required"},
        ExitCase{"UnknownOption", {"--fast", "{base}"}, {}, 2, false, "--fast"},
        ExitCase{"NotAnAddress", {"example.com"}, {}, 2, false, "http:// or https://"},
        ExitCase{"UnparsableAddress", {"http://[::1/"}, {}, 2, false, "cannot be parsed"},
        ExitCase{"ReportFolderMissing", {"-o", "missing/r.xlsx", "{base}"}, {}, 2, false, "does not exist"},
        ExitCase{"BrowserFails", {"{base}"}, {"FAKE_WEBDRIVER_MODE=session-error"}, 3, false, "Driver Error"},
        ExitCase{"ReportFails", {"-o", "locked/r.xlsx", "{base}"}, {}, 3, false, "could not be saved"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, CtrlCFinishesThePageWritesTheReportAndEndsWith130)
{
    test::ScanProcess cli({"--no-progress", "-o", "r.xlsx", base + "/held"}, setup_with(fake_driver));
    const std::optional<int> group = interrupt_while_held(cli);
    ASSERT_TRUE(group);
    held.open();

    EXPECT_EQ(cli.wait_for_exit(30s), 130) << cli.err();
    const Lines out = cli.out_lines();
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out.back(), "EXCEL SAVED" + kArrow + (workdir.path() / "r.xlsx").string());
    const nlohmann::json book = test::read_workbook(workdir.path() / "r.xlsx");
    EXPECT_EQ(test::sheet_values(book, "URLs").size(), 1u) << "the page in progress is finished, its links are not visited";
    EXPECT_TRUE(test::group_ends_within(*group, 5s)) << test::describe(test::running_in_group(*group));
}

TEST_F(CliTest, ASecondCtrlCEndsAtOnceAndLeavesNothing)
{
    test::ScanProcess cli({"--no-progress", "-o", "r.xlsx", base + "/held"}, setup_with(fake_driver));
    const std::optional<int> group = interrupt_while_held(cli);
    ASSERT_TRUE(group);
    cli.interrupt();

    EXPECT_EQ(cli.wait_for_exit(10s), 130);  // while the page is still held
    EXPECT_TRUE(test::group_ends_within(*group, 5s)) << test::describe(test::running_in_group(*group));
    EXPECT_TRUE(files_in_workdir().empty());
}

// Ctrl+C, TERM and HUP in a loop around the program's end, whichever phase each one
// meets: from the scan's start with longer gaps each round, so that the first and the
// second signal meet the browser starting, the walk and the report; or at once after
// the report's line, so that the first meets the way out. The program ends with its
// report (130) or at once (130), or had left before any signal took (0), and under the
// address sanitizer no signal ever reaches a scan, an engine or an output that is gone.
TEST_F(CliTest, SignalsAroundTheProgramsEndReachNothingThatIsGone)
{
    constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        test::ScanProcess cli({"--no-progress", "-o", "r.xlsx", base}, setup_with(fake_driver));
        // Logged once the signals are the program's own: before, they would end it outright.
        ASSERT_TRUE(cli.wait_for_line("Initializing browser...", 30s)) << cli.err();
        const bool at_the_end = round % 2 == 1;
        if (at_the_end) {
            const std::string saved = "EXCEL SAVED" + kArrow + (workdir.path() / "r.xlsx").string();
            (void)test::wait_until([&] { return cli.printed_line(saved); }, 30s, 0ms);
        }
        const auto gap = std::chrono::milliseconds(at_the_end ? 0 : 4 * round);
        std::optional<int> status;
        for (std::size_t sent = 0; !(status = cli.wait_for_exit(gap)); ++sent)
            ::kill(cli.pid(), kSignals[sent % kSignals.size()]);
        EXPECT_TRUE(*status == 0 || *status == 130) << *status << "\n" << cli.err();
        for (const char* fault : {"Sanitizer", "runtime error"})
            EXPECT_EQ(cli.err().find(fault), std::string::npos) << cli.err();
    }
}

// Reads what a program wrote to a terminal until it closes.
std::string read_terminal(int fd)
{
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}

TEST_F(CliTest, ShowsProgressOnlyOnATerminal)
{
    for (const bool no_progress : {false, true}) {
        SCOPED_TRACE(no_progress ? "--no-progress" : "on a terminal");
        int terminal = -1;
        int program_end = -1;
        ASSERT_EQ(::openpty(&terminal, &program_end, nullptr, nullptr, nullptr), 0);
        std::vector<std::string> args{"-o", "r.xlsx", base};
        if (no_progress) args.insert(args.begin(), "--no-progress");
        std::string err;
        {
            test::ScanSetup on_terminal = setup_with(fake_driver);
            on_terminal.stderr_fd = program_end;
            test::ScanProcess cli(args, on_terminal);
            ::close(program_end);
            std::thread reader([&] { err = read_terminal(terminal); });
            EXPECT_EQ(cli.wait_for_exit(60s), 0);
            reader.join();
        }
        ::close(terminal);
        EXPECT_EQ(err.find("URLs/s |") != std::string::npos, !no_progress) << err;
        EXPECT_NE(err.find("Report: "), std::string::npos) << err;
        // Not a terminal: stderr into a file has the summary and no progress line.
        if (no_progress) continue;
        const test::ScanRun piped = test::run_scan_to_end(args, setup_with(fake_driver));
        EXPECT_EQ(piped.err.find("URLs/s |"), std::string::npos) << piped.err;
    }
}

TEST(CliProgram, LinksNoQt)
{
    std::unique_ptr<FILE, int (*)(FILE*)> ldd(::popen("ldd " PELMOX_SCAN, "r"), ::pclose);
    ASSERT_TRUE(ldd);
    std::string libraries;
    std::array<char, 512> line{};
    while (std::fgets(line.data(), line.size(), ldd.get())) libraries += line.data();
    EXPECT_NE(libraries.find("libcurl"), std::string::npos) << libraries;
    EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

}  // namespace
}  // namespace pelmox
