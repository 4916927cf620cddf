// Several browsers of one scan on a Selenium Grid: with as many slots as browsers, and
// with fewer (the browsers that find no free slot wait in the Grid's queue, which the log
// tells), the report is the one of a local scan with one browser, and the Grid is left
// with no session and no request in its queue.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan_process.h"
#include "selenium_grid.h"
#include "temp_dir.h"
#include "walk_site.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

bool has_line_starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

class GridBrowsersTest : public ::testing::TestWithParam<int> {};

TEST_P(GridBrowsersTest, ThreeBrowsersOnTheGridGiveTheReportOfOneLocalBrowser)
{
    const int slots = GetParam();
    test::GridSettings settings;
    settings.max_sessions = slots;
    test::SeleniumGrid grid(settings);
    test::WalkSite site;
    test::TempDir work{"pelmox-grid-browsers-"};
    const test::ScanSetup setup{.workdir = work.path()};
    const std::vector<std::string> options = {"--check-external", "--max-depth", "2", "--no-progress"};
    const auto args = [&](std::vector<std::string> given) {
        given.insert(given.end(), options.begin(), options.end());
        return given;
    };

    const test::ScanRun local = test::run_scan_to_end(args({site.start_url(), "-o", "local.xlsx"}), setup);
    ASSERT_EQ(local.status, 1) << local.err;
    const test::ScanRun remote = test::run_scan_to_end(
        args({site.start_url(), "-o", "grid.xlsx", "--webdriver", grid.url(), "--browsers", "3"}), setup);
    ASSERT_EQ(remote.status, 1) << remote.err << grid.log_tail();

    const Json expected = test::read_workbook(work.path() / "local.xlsx");
    const Json actual = test::read_workbook(work.path() / "grid.xlsx");
    EXPECT_EQ(actual, expected);
    if (slots < 3) {
        EXPECT_TRUE(has_line_starting(remote.out, "Waiting for a browser on " + grid.url()))
            << "the browsers without a slot wait in the Grid's queue, and the log says so";
        EXPECT_FALSE(has_line_starting(remote.out, "[BROWSERS] 3 of 3 running"));
    } else {
        EXPECT_TRUE(has_line_starting(remote.out, "[BROWSERS] 3 of 3 running"));
    }
    EXPECT_TRUE(test::eventually([&] { return grid.session_ids().empty(); }, 20s)) << grid.log_tail();
    EXPECT_TRUE(test::eventually([&] { return grid.queued_requests() == 0; }, 20s)) << grid.log_tail();
}

INSTANTIATE_TEST_SUITE_P(Slots, GridBrowsersTest, ::testing::Values(3, 1),
                         [](const ::testing::TestParamInfo<int>& slots) {
                             return std::to_string(slots.param) + "Slots";
                         });

}  // namespace
}  // namespace pelmox
