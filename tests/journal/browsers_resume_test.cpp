// A scan with several browsers, killed with SIGKILL while pages are in progress, then
// resumed with another number of browsers: the pages recorded before the kill are all
// in the journal, the ones in progress are done again, and the report equals the one of
// a scan with one browser that was never interrupted. pelmox-scan runs as a child
// process with the real Chromium.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "process_watch.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "walk_site.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

bool is_status_line(const std::string& line)
{
    return line.size() > 2 && line[0] == '[' && (std::isdigit(static_cast<unsigned char>(line[1])) || line[1] == 'E') &&
           line.rfind("[ERROR]", 0) != 0 && line.rfind("[EXT", 0) != 0;
}

std::size_t status_lines(const std::vector<std::string>& lines)
{
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), is_status_line));
}

TEST(BrowsersResume, AKillLosesOnlyThePagesInProgressAndTheResumedReportIsOneBrowsers)
{
    test::WalkSite site;
    test::TempDir work{"pelmox-browsers-"};
    test::TempDir temp{"pelmox-browsers-tmp-"};
    const test::ScanSetup setup{.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()};
    const std::vector<std::string> options = {"--found-on", "--check-external", "--max-depth", "3", "--no-progress"};
    const auto args = [&](std::vector<std::string> given) {
        given.insert(given.end(), options.begin(), options.end());
        return given;
    };
    const std::string reference = (work.path() / "reference.xlsx").string();
    const std::string resumed = (work.path() / "resumed.xlsx").string();
    const std::string journal = (work.path() / "scan.journal").string();

    const test::ScanRun whole = test::run_scan_to_end(args({site.start_url(), "-o", reference}), setup);
    ASSERT_EQ(whole.status, 1) << whole.err;

    std::size_t recorded = 0;
    {
        test::ScanProcess killed(args({site.start_url(), "--journal", journal, "--browsers", "4", "-o", resumed}),
                                 setup);
        // A few pages recorded, then four held in their browsers.
        ASSERT_TRUE(test::wait_until([&] { return status_lines(killed.out_lines()) >= 4; }, 120s)) << killed.err();
        site.hold_pages();
        ASSERT_TRUE(site.wait_until_holding(4, 60s)) << killed.err();
        std::vector<int> browsers;
        for (const test::ProcessInfo& process : test::all_processes())
            if (process.parent == killed.pid() && process.name == "chromedriver") browsers.push_back(process.group);
        EXPECT_EQ(browsers.size(), 4u);
        killed.kill_alone();
        ASSERT_TRUE(killed.wait_for_exit(30s));
        recorded = status_lines(killed.out_lines());
        // Each browser's watchdog ends it once the scanner is gone.
        for (const int group : browsers)
            EXPECT_TRUE(test::group_ends_within(group, 30s)) << test::describe(test::running_in_group(group));
    }
    site.release();

    const test::ScanRun again = test::run_scan_to_end(args({"--resume", journal, "--browsers", "2", "-o", resumed}), setup);
    ASSERT_EQ(again.status, 1) << again.err;
    ASSERT_FALSE(again.out.empty());
    // Every page recorded before the kill is in the journal. The oldest page in progress
    // may have shown its status line already (it is recorded as it comes), but its row
    // waits for its page.
    const std::string resuming = "Resuming the scan kept in " + journal + ": ";
    EXPECT_TRUE(again.out.front() == resuming + std::to_string(recorded) + " URLs visited" ||
                again.out.front() == resuming + std::to_string(recorded - 1) + " URLs visited")
        << again.out.front() << "; status lines before the kill: " << recorded;

    const Json expected = test::read_workbook(reference);
    const Json actual = test::read_workbook(resumed);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string name = expected[i]["name"];
        EXPECT_EQ(actual[i]["name"], name);
        EXPECT_EQ(test::sheet_values(actual, name), test::sheet_values(expected, name)) << "sheet " << name;
    }
}

}  // namespace
}  // namespace pelmox
