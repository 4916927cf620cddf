// --check-resources through a real Selenium Grid: the node hands Get Log to its
// chromedriver, and the scan's sheet Resources is the one of a local scan.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "resource_site.h"
#include "scan_process.h"
#include "selenium_grid.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

// A sheet's rows sorted: a browser may ask for a page's resources in another order.
Json sorted(Json rows)
{
    std::sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) { return a.dump() < b.dump(); });
    return rows;
}

std::vector<std::string> resource_lines(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [](const std::string& line) { return line.starts_with("[RESOURCE"); });
    std::sort(found.begin(), found.end());
    return found;
}

TEST(GridResources, AreReadThroughTheNodeAsFromALocalDriver)
{
    test::SeleniumGrid grid;
    test::ResourceSite site;
    const std::vector<std::string> options{"--check-resources", "--max-depth", "1", "-o", "report.xlsx"};

    std::vector<std::string> local_args = options;
    local_args.push_back(site.url("/"));
    test::ScanProcess local(local_args);
    ASSERT_EQ(local.wait_for_exit(180s), 1) << local.out() << local.err();

    std::vector<std::string> remote_args = options;
    remote_args.insert(remote_args.end(), {"--webdriver", grid.url(), site.url("/")});
    test::ScanProcess remote(remote_args);
    ASSERT_EQ(remote.wait_for_exit(180s), 1) << remote.out() << remote.err();

    const Json local_rows = test::sheet_values(test::read_workbook(local.folder() / "report.xlsx"), "Resources");
    const Json remote_rows = test::sheet_values(test::read_workbook(remote.folder() / "report.xlsx"), "Resources");
    EXPECT_EQ(local_rows.size(), 7u);
    EXPECT_EQ(sorted(remote_rows), sorted(local_rows));
    EXPECT_EQ(resource_lines(remote.out_lines()), resource_lines(local.out_lines()));
    EXPECT_FALSE(remote.printed_line("[RESOURCES]")) << remote.out();
}

}  // namespace
}  // namespace pelmox
