// pelmox-scan with several browsers, ended in a hurry while every browser holds a page:
// by a second Ctrl+C, or killed outright. Every browser's processes end, and so does its
// private temporary folder; nothing is left in the working folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "process_watch.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "walk_site.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

enum class HurriedEnd { second_ctrl_c, killed };

// googletest finds this by argument-dependent lookup, so it has to stay in the enum's namespace.
void PrintTo(HurriedEnd end, std::ostream* out) { *out << (end == HurriedEnd::second_ctrl_c ? "second Ctrl+C" : "SIGKILL"); }

// The TMPDIR a running process was given.
std::filesystem::path tmpdir_of(int pid)
{
    // Linux separates the entries of this file with NUL bytes, hence the delimiter below.
    // "TMPDIR=" is 7 characters, so "TMPDIR=/tmp/x" gives "/tmp/x".
    std::ifstream environ("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string entry;
    while (std::getline(environ, entry, '\0'))
        if (entry.starts_with("TMPDIR=")) return entry.substr(7);
    // Also reached when the process is already gone, as the file then cannot be read.
    return {};
}

class BrowsersExitTest : public ::testing::TestWithParam<HurriedEnd> {};

TEST_P(BrowsersExitTest, EveryBrowserAndItsFolderGo)
{
    test::WalkSite site;
    test::TempDir workdir{"pelmox-browsers-exit-"};
    test::ScanProcess cli({"--no-progress", "--browsers", "3", "-o", "r.xlsx", site.start_url()},
                          {.workdir = workdir.path()});
    ASSERT_TRUE(test::wait_until([&] { return site.pages_loaded().size() >= 1; }, 60s)) << cli.err();
    site.hold_pages();
    ASSERT_TRUE(site.wait_until_holding(3, 60s)) << cli.err();

    // Collected while the scan still runs: after its end the drivers would no longer have it as
    // their parent, and their environment could not be read.
    std::vector<int> groups;
    std::vector<std::filesystem::path> folders;
    for (const test::ProcessInfo& process : test::all_processes()) {
        if (process.parent != cli.pid() || process.name != "chromedriver") continue;
        groups.push_back(process.group);
        folders.push_back(tmpdir_of(process.pid));
    }
    // Without this the loops below could pass by checking nothing.
    ASSERT_EQ(groups.size(), 3u);

    if (GetParam() == HurriedEnd::second_ctrl_c) {
        cli.interrupt();
        // Waiting for the line keeps the two interrupts apart; sent at once, they could merge into
        // one pending signal.
        ASSERT_TRUE(cli.wait_for_line("Scan stopped.", 10s));
        cli.interrupt();
        EXPECT_EQ(cli.wait_for_exit(10s), 130) << "while the pages are still held";
    } else {
        cli.kill_alone();
        // SIGKILL cannot be caught, so the processes and folders must go without any cleanup by
        // the scan itself.
        EXPECT_EQ(cli.wait_for_exit(10s), 128 + SIGKILL);
    }
    for (const int group : groups)
        EXPECT_TRUE(test::group_ends_within(group, 10s)) << test::describe(test::running_in_group(group));
    for (const std::filesystem::path& folder : folders) {
        // An empty path never exists, so the next check would pass without a folder.
        ASSERT_FALSE(folder.empty());
        EXPECT_TRUE(test::wait_until([&] { return !std::filesystem::exists(folder); }, 10s)) << folder;
    }
    // Released only after the checks, so that no browser ended because its page had finished.
    site.release();
    EXPECT_TRUE(test::folder_entries(workdir.path()).empty());
}

// Test names allow only letters, digits and underscores, so the text of PrintTo cannot serve here.
INSTANTIATE_TEST_SUITE_P(Ends, BrowsersExitTest, ::testing::Values(HurriedEnd::second_ctrl_c, HurriedEnd::killed),
                         [](const ::testing::TestParamInfo<HurriedEnd>& end) {
                             return end.param == HurriedEnd::second_ctrl_c ? "SecondCtrlC" : "Killed";
                         });

}  // namespace
}  // namespace pelmox
