// A scan kept in a journal and killed with SIGKILL at several moments, then resumed:
// each time the report equals, sheet by sheet and row by row, that of a scan of the
// same site that was never interrupted. pelmox-scan runs as a child process with the
// real Chromium.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "journal_site.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "wait_until.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

constexpr int kExitBroken = 1;

enum class KillPoint { before_first_page, page_loading, report_writing };

struct KillCase {
    const char* name;
    KillPoint point;
    std::vector<std::string> options{};  // given to every run
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

// Enough external links that the report takes a moment to write, to be killed in.
constexpr int kReportLinks = 20'000;

bool holds_pending_report(const std::filesystem::path& folder, const std::string& report)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("." + report + ".", 0) == 0) return true;
    return false;
}

bool has_line(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ResumeTest : public ::testing::TestWithParam<KillCase> {
protected:
    // Runs pelmox-scan to its end and gives its exit status.
    int run(const std::vector<std::string>& args, std::vector<std::string>* log = nullptr)
    {
        const test::ScanRun scan = test::run_scan_to_end(args, setup());
        if (log) *log = scan.out;
        return scan.status;
    }
    // In the working folder, with its temporary files in a folder of their own.
    [[nodiscard]] test::ScanSetup setup() const
    {
        return {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()};
    }
    [[nodiscard]] std::string at(const char* name) const { return (work.path() / name).string(); }

    test::TempDir work{"pelmox-journal-"};
    test::TempDir temp{"pelmox-journal-tmp-"};
};

TEST_P(ResumeTest, ResumedAfterAKillTheReportEqualsAnUninterruptedScans)
{
    const KillPoint point = GetParam().point;
    test::JournalSite site(point == KillPoint::report_writing ? kReportLinks : 0);

    const std::vector<std::string>& options = GetParam().options;
    // The arguments of a run: these, then the case's options.
    const auto with_options = [&](std::vector<std::string> args) {
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };

    // The same site scanned without a journal, never interrupted.
    ASSERT_EQ(run(with_options({site.start_url(), "--found-on", "-o", at("whole.xlsx")})), kExitBroken);
    const nlohmann::json expected = test::read_workbook(at("whole.xlsx"));
    ASSERT_EQ(expected.size(), options.empty() ? 5u : 6u);
    ASSERT_EQ(expected[4]["name"], "Found on");

    const std::string journal = at("scan.journal");
    {
        const std::vector<std::string> args =
            with_options({site.start_url(), "--journal", journal, "--found-on", "-o", at("resumed.xlsx")});
        site.hold(point == KillPoint::before_first_page ? test::JournalSite::Hold::first_request
                  : point == KillPoint::page_loading    ? test::JournalSite::Hold::page_load
                                                        : test::JournalSite::Hold::nothing);
        test::ScanProcess scan(args, setup());
        if (point == KillPoint::report_writing) {
            // Looked at every millisecond: the report may be written in little more.
            ASSERT_TRUE(test::wait_until([&] { return holds_pending_report(work.path(), "resumed.xlsx"); }, 120s, 1ms))
                << "the scan never began its report";
        } else {
            ASSERT_TRUE(site.wait_until_holding(60s)) << "the scan never reached the held request";
        }
        scan.kill_with_driver();
        site.release();
        site.hold(test::JournalSite::Hold::nothing);
    }
    ASSERT_FALSE(std::filesystem::exists(at("resumed.xlsx")));

    std::vector<std::string> log;
    ASSERT_EQ(run(with_options({"--resume", journal, "--found-on", "-o", at("resumed.xlsx")}), &log), kExitBroken);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind("Resuming the scan kept in " + journal + ": ", 0), 0u) << log[0];
    switch (point) {
    case KillPoint::before_first_page:
        EXPECT_TRUE(has_line(log, "[200] " + site.url("")));
        break;
    case KillPoint::page_loading:
        // The URL in progress is done again, and what was done before it is not.
        EXPECT_TRUE(has_line(log, "[200] " + site.url("/held")));
        EXPECT_FALSE(has_line(log, "[200] " + site.url("/b")));
        break;
    case KillPoint::report_writing:
        // Nothing is left to visit: no browser, only the report.
        EXPECT_FALSE(has_line(log, "Initializing browser..."));
        break;
    }
    EXPECT_EQ(test::read_workbook(at("resumed.xlsx")), expected);

    // A finished journal gives the same report again, resumed or read.
    ASSERT_EQ(run(with_options({"--resume", journal, "--found-on", "-o", at("again.xlsx")}), &log), kExitBroken);
    EXPECT_FALSE(has_line(log, "Initializing browser..."));
    EXPECT_EQ(test::read_workbook(at("again.xlsx")), expected);
    ASSERT_EQ(run(with_options({"--report-from", journal, "--found-on", "-o", at("from.xlsx")})), kExitBroken);
    EXPECT_EQ(test::read_workbook(at("from.xlsx")), expected);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, ResumeTest,
                         ::testing::Values(KillCase{"BeforeTheFirstPage", KillPoint::before_first_page},
                                           KillCase{"WhileAPageLoads", KillPoint::page_loading},
                                           KillCase{"WhileTheReportIsWritten", KillPoint::report_writing},
                                           // The frontier's depths and the skipped URLs come back
                                           // too: /held is at depth 3, and a link of the page
                                           // visited after it at 4.
                                           KillCase{"WhileAPageLoadsInAScope", KillPoint::page_loading,
                                                    {"--max-depth", "3", "--exclude", "report"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
