// A scanner killed outright (SIGKILL, as the OOM killer does) leaves no chromedriver,
// no Chromium and no driver folder behind: the driver's watchdog ends them. In whichever
// phase it is killed, nothing of the scan stays in its temporary folder, and beside its
// report only the journal it keeps: its sweeper removes the rest. The helpers it starts
// hold none of its files open.

#include <gtest/gtest.h>

#include <signal.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "files.h"
#include "gate.h"
#include "local_server.h"
#include "process_watch.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

// The TMPDIR in the environment of process `pid`.
std::filesystem::path tmpdir_of(int pid)
{
    std::istringstream text(test::file_text("/proc/" + std::to_string(pid) + "/environ"));
    std::string entry;
    while (std::getline(text, entry, '\0'))
        if (entry.starts_with("TMPDIR=")) return entry.substr(7);
    return {};
}

bool gone_within(const std::filesystem::path& folder, std::chrono::milliseconds bound)
{
    return test::wait_until([&] { return !std::filesystem::exists(folder); }, bound);
}

TEST(KilledScanner, LeavesNoBrowserAndNoDriverFolder)
{
    test::Gate held;
    test::LocalServer site;
    site.server().Get("/", [&](const httplib::Request& request, httplib::Response& res) {
        if (request.method == "GET") held.pass();
        res.set_content("<a href=\"/next\">next</a>", "text/html");
    });
    site.start();
    const test::OpenOnExit open_at_end(held);
    test::TempDir workdir;

    test::ScanProcess cli({"--no-progress", site.base_url()}, {.workdir = workdir.path()});
    const std::optional<int> group = cli.driver_group(30s);
    ASSERT_TRUE(group);
    ASSERT_TRUE(held.arrived_within(60s)) << "the browser is loading the page";
    const std::filesystem::path folder = tmpdir_of(*group);
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(std::filesystem::exists(folder));
    EXPECT_GT(test::running_in_group(*group).size(), 2u) << "the driver and its Chromium processes";

    cli.kill_alone();
    EXPECT_EQ(cli.wait_for_exit(5s), 128 + SIGKILL);
    EXPECT_TRUE(test::group_ends_within(*group, 5s)) << test::describe(test::running_in_group(*group));
    EXPECT_TRUE(gone_within(folder, 5s)) << folder;
}

enum class Phase { browser_start, walk, report };

struct KilledCase {
    const char* name;
    Phase phase;
    bool journal;  // kept with --journal as well as --found-on's
};

void PrintTo(const KilledCase& c, std::ostream* out) { *out << c.name; }

// Enough external links that writing the report takes a moment to be killed in.
constexpr int kReportLinks = 60'000;

std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const std::filesystem::path& entry : test::folder_entries(folder)) names.push_back(entry.filename().string());
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += name + " ";
    return text;
}

// What the descriptors of process `pid` point at; nothing when they cannot be read.
std::vector<std::string> descriptor_targets(int pid)
{
    std::vector<std::string> targets;
    std::error_code error;
    const std::filesystem::path folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        if (!error) targets.push_back(target.string());
    }
    return targets;
}

class KilledInAPhase : public ::testing::TestWithParam<KilledCase> {};

TEST_P(KilledInAPhase, LeavesNothingOfTheScanButItsJournal)
{
    const KilledCase& c = GetParam();
    test::Gate held;
    std::string many;
    if (c.phase == Phase::report)
        for (int i = 0; i < kReportLinks; ++i) many += "<a href=\"http://other.test/" + std::to_string(i) + "\">x</a>\n";
    test::LocalServer site;
    site.server().Get("/", [&](const httplib::Request& request, httplib::Response& res) {
        const bool from_browser = request.get_header_value("User-Agent").find("HeadlessChrome") != std::string::npos;
        if (c.phase == Phase::walk && from_browser) held.pass();
        res.set_content("<a href=\"/gone\">gone</a>" + many, "text/html");
    });
    site.start();
    const test::OpenOnExit open_at_end(held);
    const test::TempDir workdir;
    const test::TempDir temp;  // the scan's TMPDIR
    std::vector<std::string> args{"--no-progress", "--found-on", "-o", "r.xlsx", site.base_url()};
    if (c.journal) args.insert(args.end(), {"--journal", "kept.journal"});

    test::ScanProcess cli(args, {.env = {"TMPDIR=" + temp.path().string()}, .workdir = workdir.path()});
    std::optional<int> group;
    switch (c.phase) {
    case Phase::browser_start:
        group = cli.driver_group(30s);
        ASSERT_TRUE(group) << "the driver never started\n" << cli.err();
        break;
    case Phase::walk: {
        ASSERT_TRUE(held.arrived_within(60s)) << "the browser never loaded the page\n" << cli.err();
        group = cli.driver_group(1s);
        ASSERT_TRUE(group);
        // Its helpers took none of its descriptors: the driver (whose browser inherits
        // from it), the driver's watchdog, and the sweeper.
        std::vector<int> helpers{*group};
        for (const test::ProcessInfo& process : test::all_processes())
            if ((process.parent == cli.pid() || process.name == "pelmox-sweeper") && process.state != 'Z')
                helpers.push_back(process.pid);
        for (const int helper : helpers)
            for (const std::string& target : descriptor_targets(helper)) {
                EXPECT_EQ(target.find("pelmox-journal-"), std::string::npos) << helper << " holds " << target;
                EXPECT_EQ(target.rfind(workdir.path().string(), 0), std::string::npos) << helper << " holds " << target;
            }
        break;
    }
    case Phase::report:
        // Looked at every millisecond: the report may be written in little more.
        ASSERT_TRUE(test::wait_until(
            [&] {
                for (const std::string& name : names_in(workdir.path()))
                    if (name.rfind(".r.xlsx.", 0) == 0) return true;
                return false;
            },
            120s, 1ms))
            << "the scan never began its report\n" << cli.err();
        break;
    }
    ASSERT_FALSE(names_in(temp.path()).empty()) << "the scan keeps its journal and scratch files there";

    cli.kill_alone();
    EXPECT_EQ(cli.wait_for_exit(5s), 128 + SIGKILL);
    EXPECT_TRUE(test::wait_until([&] { return names_in(temp.path()).empty(); }, 15s))
        << "left in TMPDIR: " << joined(names_in(temp.path()));
    // The journal and the files SQLite keeps beside it, and nothing else.
    EXPECT_TRUE(test::wait_until(
        [&] {
            for (const std::string& name : names_in(workdir.path()))
                if (!c.journal || name.rfind("kept.journal", 0) != 0) return false;
            return true;
        },
        15s))
        << "left beside the report: " << joined(names_in(workdir.path()));
    if (c.journal) {
        EXPECT_TRUE(std::filesystem::exists(workdir.path() / "kept.journal"));
    }
    if (group) {
        EXPECT_TRUE(test::group_ends_within(*group, 5s)) << test::describe(test::running_in_group(*group));
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, KilledInAPhase,
                         ::testing::Values(KilledCase{"WhileTheBrowserStarts", Phase::browser_start, false},
                                           KilledCase{"WhileAPageLoads", Phase::walk, false},
                                           KilledCase{"WhileTheReportIsWritten", Phase::report, false},
                                           KilledCase{"WhileTheReportIsWrittenWithAJournal", Phase::report, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
