// The sheet Resources kept in the journal: a scan killed while a page is held, then
// resumed, and the journal read alone (--report-from), give the report of a scan that
// was never interrupted. pelmox-scan runs as a child process with the real Chromium.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gate.h"
#include "resource_site.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;

constexpr int kExitBroken = 1;

TEST(ResourcesResume, AKilledScanResumedGivesTheSameSheetsAsAnUninterruptedOne)
{
    test::Gate hold_b;
    test::ResourceSite site(&hold_b);
    test::TempDir work{"pelmox-resources-"};
    const auto at = [&](const char* name) { return (work.path() / name).string(); };
    const test::ScanSetup setup{.workdir = work.path()};

    test::ScanProcess killed({"--check-resources", "--found-on", "--max-depth", "1", "--journal", at("scan.journal"),
                              "-o", at("resumed.xlsx"), site.url("/")},
                             setup);
    ASSERT_TRUE(hold_b.arrived_within(120s)) << killed.out();
    killed.kill_with_driver();
    hold_b.open();
    ASSERT_TRUE(killed.wait_for_exit(30s).has_value());
    ASSERT_TRUE(killed.printed_line("[RESOURCE 404] " + site.url("/missing.png") + " (on " + site.url("") + ")"))
        << killed.out();

    // The options that shape the report come from the journal.
    const test::ScanRun resumed =
        test::run_scan_to_end({"--resume", at("scan.journal"), "--found-on", "-o", at("resumed.xlsx")}, setup);
    ASSERT_EQ(resumed.status, kExitBroken) << resumed.err;
    const test::ScanRun whole = test::run_scan_to_end(
        {"--check-resources", "--found-on", "--max-depth", "1", "-o", at("whole.xlsx"), site.url("/")}, setup);
    ASSERT_EQ(whole.status, kExitBroken) << whole.err;
    const test::ScanRun read = test::run_scan_to_end(
        {"--report-from", at("scan.journal"), "--check-resources", "--found-on", "-o", at("read.xlsx")}, setup);
    ASSERT_EQ(read.status, kExitBroken) << read.err;

    const Json expected = test::read_workbook(at("whole.xlsx"));
    ASSERT_EQ(test::sheet_values(expected, "Resources").size(), 7u);
    // Within a page the browser may ask in another order; the pages keep theirs.
    for (const char* report : {"resumed.xlsx", "read.xlsx"}) {
        const Json book = test::read_workbook(at(report));
        for (const char* sheet : {"URLs", "Found on"})
            EXPECT_EQ(test::sheet_values(book, sheet).size(), test::sheet_values(expected, sheet).size()) << report;
        Json rows = test::sheet_values(book, "Resources");
        Json want = test::sheet_values(expected, "Resources");
        ASSERT_EQ(rows.size(), want.size()) << report << "\n" << rows.dump(1) << "\nagainst\n" << want.dump(1);
        for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].at(0), want[i].at(0)) << report;
        const auto by_text = [](const Json& a, const Json& b) { return a.dump() < b.dump(); };
        std::sort(rows.begin(), rows.end(), by_text);
        std::sort(want.begin(), want.end(), by_text);
        EXPECT_EQ(rows, want) << report;
    }
}

}  // namespace
}  // namespace pelmox
