// A report that cannot be written: the file size limit is hit (as on a full disk) or
// the working folder is read-only. The failure is told in the log, no partial or
// temporary file is left, an older report of the same name is untouched, and the next
// Start scans and saves normally once the fault is gone.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <map>
#include <optional>

#include "fault_fixture.h"
#include "files.h"
#include "local_server.h"
#include "report/spreadsheet_report.h"
#include "types/scan_options.h"

namespace pelmox {
namespace {

// Runs one scan with a fault in force and a second without it, against a small local site, and
// compares the working folder's reports with those written beforehand. The fixture first fills
// about a minute's worth of file names, so that the failed save has an older report it could
// damage. FaultInForce is scoped to the first run alone: its destructor has to restore the limit
// or the folder before the second run can save.
constexpr const char* kOlderReport = "an older report of the same name";

enum class Fault { file_size_limit, read_only_folder };

struct ReportFault {
    const char* name;
    Fault fault;
};

void PrintTo(const ReportFault& c, std::ostream* out) { *out << c.name; }

// Keeps the fault in force for its lifetime.
class FaultInForce {
public:
    FaultInForce(Fault fault, const std::filesystem::path& folder) : fault_(fault), folder_(folder)
    {
        if (fault_ == Fault::file_size_limit) {
            // Writes past the limit fail with EFBIG instead of ending the process.
            old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &old_limit_);
            // Only the soft limit drops, to 1024 bytes; with the hard limit kept, an unprivileged
            // process may raise the soft one again in the destructor.
            const rlimit small{1024, old_limit_.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &small);
        } else {
            // Files can still be listed and opened, but creating, renaming or removing one fails.
            // An existing file could still be rewritten in place, so unchanged names alone would
            // not prove the reports intact.
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_exec);
        }
    }
    FaultInForce(const FaultInForce&) = delete;
    FaultInForce& operator=(const FaultInForce&) = delete;
    ~FaultInForce()
    {
        // The limit goes back before the handler: in the other order, a write past 1024 bytes
        // between the two calls could raise SIGXFSZ with its default action, which ends the
        // process.
        if (fault_ == Fault::file_size_limit) {
            ::setrlimit(RLIMIT_FSIZE, &old_limit_);
            ::signal(SIGXFSZ, old_handler_);
        } else {
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        }
    }

private:
    Fault fault_;
    std::filesystem::path folder_;
    rlimit old_limit_{};
    sighandler_t old_handler_ = SIG_DFL;
};

class ReportFailureTest : public test::FaultFixture, public ::testing::WithParamInterface<ReportFault> {
protected:
    void SetUp() override
    {
        FaultFixture::SetUp();
        site.server().Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"(<a href="/a">a</a> <a href="http://other.test/x">x</a>)", "text/html");
        });
        site.server().Get("/a", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<p>a</p>", "text/html");
        });
        site.start();
    }

    // Older reports under every name the next minute's scans can take.
    void write_older_reports()
    {
        const std::time_t now = std::time(nullptr);
        // Runs from now - 1 to now + 59, 61 seconds in all, so the clock may move on while the
        // scan runs.
        for (std::time_t t = now - 1; t < now + 60; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            const std::filesystem::path file = workdir_.path() / report_file_name(local);
            std::ofstream(file) << kOlderReport;
            older.emplace(file, kOlderReport);
        }
    }

    test::DriverOnPath driver{FAKE_CHROMEDRIVER};
    test::LocalServer site;
    std::map<std::filesystem::path, std::string> older;
};

TEST_P(ReportFailureTest, IsToldLeavesNothingPartialAndStartWorksAgain)
{
    if (GetParam().fault == Fault::read_only_folder && ::geteuid() == 0)
        GTEST_SKIP() << "root writes into a read-only folder all the same";
    // Has to precede the fault, since a read-only folder would refuse these files.
    write_older_reports();
    const std::string start = site.base_url();
    {
        FaultInForce fault(GetParam().fault, workdir_.path());
        run_scan(start);
    }

    const std::string last = log_lines().back();
    const std::string prefix = "[ERROR] " + workdir_.path().string() + "/scan_";
    ASSERT_EQ(last.rfind(prefix, 0), 0u) << last;
    const std::size_t arrow = last.find(".xlsx \u2192 ");
    ASSERT_NE(arrow, std::string::npos) << last;
    EXPECT_GT(last.size(), arrow + std::string(".xlsx \u2192 ").size()) << "no message: " << last;
    // Cuts the path out from after "[ERROR] " (8 characters) through ".xlsx" (5). For "[ERROR]
    // /t/scan_1.xlsx", arrow is 17, so 17 + 5 - 8 = 14 characters give "/t/scan_1.xlsx".
    const std::filesystem::path failed = last.substr(std::string("[ERROR] ").size(), arrow + 5 - 8);
    // If no older report had the failed name, the comparison below would prove nothing about
    // overwriting.
    EXPECT_EQ(older.count(failed), 1u) << failed << " had no older report to keep";

    std::map<std::filesystem::path, std::string> now;
    for (const std::filesystem::path& file : reports()) now.emplace(file, test::file_text(file));
    // Comparing whole maps catches an extra file, a missing one and changed text alike.
    EXPECT_EQ(now, older) << "a partial or temporary file was left, or an older report changed";
    EXPECT_FALSE(scanner.scanning);
    EXPECT_EQ(scanner.results.size(), 2u);

    run_scan(start);
    const std::string saved = log_lines().back();
    const std::string saved_prefix = "EXCEL SAVED \u2192 ";
    ASSERT_EQ(saved.rfind(saved_prefix, 0), 0u) << saved;
    // An .xlsx file is a ZIP archive and starts with "PK", while the older reports start with
    // "an".
    EXPECT_EQ(test::file_text(saved.substr(saved_prefix.size())).substr(0, 2), "PK");
    EXPECT_TRUE(left_in_temp().empty()) << ::testing::PrintToString(left_in_temp());
}

INSTANTIATE_TEST_SUITE_P(Faults, ReportFailureTest,
                         ::testing::Values(ReportFault{"FileSizeLimit", Fault::file_size_limit},
                                           ReportFault{"ReadOnlyFolder", Fault::read_only_folder}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
