// Start pressed while the previous scan still writes its report, with a journal and the
// sheet "Found on": the window accepts it on purpose, and the two scans share nothing
// that either writes. Each report holds its own scan's rows and pages, whatever the other
// did meanwhile; under the thread sanitizer, no access of one scan races the other's.
// Through the window, every log line is handed to the UI thread and back, which orders
// the two scans' threads for the sanitizer; so the same start is also made on the engine
// alone, with nothing between the two threads but what the engine itself does.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pelmox_scanner.h"
#include "report/spreadsheet_report.h"
#include "gate.h"
#include "local_server.h"
#include "qt_app.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using Json = nlohmann::json;

const std::string kSaved = "EXCEL SAVED \u2192 ";

// Enough external links that the first report takes a while to write.
constexpr int kReportLinks = 100'000;

class ReportOverlap : public ::testing::Test {
protected:
    ReportOverlap() : old_cwd_(std::filesystem::current_path()) { std::filesystem::current_path(workdir_.path()); }
    ~ReportOverlap() override { std::filesystem::current_path(old_cwd_); }

    void SetUp() override
    {
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }
    void TearDown() override { second_held_.open(); }

    [[nodiscard]] std::vector<std::string> log_lines() const
    {
        std::vector<std::string> lines;
        for (const QString& line : scanner_.log_box->toPlainText().split('\n')) lines.push_back(line.toStdString());
        return lines;
    }
    // The reports saved so far, in the order saved.
    [[nodiscard]] std::vector<std::filesystem::path> saved() const
    {
        std::vector<std::filesystem::path> paths;
        for (const std::string& line : log_lines())
            if (line.rfind(kSaved, 0) == 0) paths.emplace_back(line.substr(kSaved.size()));
        return paths;
    }
    void start(const std::string& address)
    {
        scanner_.url->setText(QString::fromStdString(address));
        QTest::mouseClick(test::child_showing<QPushButton>(window_, "Start Scan"), Qt::LeftButton);
    }

    static ScanOptions options()
    {
        ScanOptions options;
        options.found_on = true;
        options.journal = "kept.journal";
        return options;
    }

    test::TempDir workdir_;
    std::filesystem::path old_cwd_;
    test::DriverOnPath driver_{FAKE_CHROMEDRIVER};
    QApplication& app_ = test::qt_app();
    QWidget window_;
    PelmoxScanner scanner_{window_, options()};
    test::Gate second_held_;
};

TEST_F(ReportOverlap, EachScanReportsItsOwnFindingsWhenStartComesDuringTheReport)
{
    test::LocalServer first;
    std::string many;
    for (int i = 0; i < kReportLinks; ++i) many += "<a href=\"http://other.test/" + std::to_string(i) + "\">x</a>\n";
    test::serve_page(first.server(), "/", R"(<a href="/gone-first">gone</a>)" + many);
    test::serve_page(first.server(), "/gone-first", "gone", 404);
    first.start();
    test::LocalServer second;
    test::serve_page(second.server(), "/", R"(<a href="/gone-second">gone</a>)");
    second.server().Get("/gone-second", [this](const httplib::Request&, httplib::Response& response) {
        second_held_.pass();
        response.status = 404;
        response.set_content("gone", "text/html");
    });
    second.start();

    start(first.base_url() + "/");
    // Its report is being written: the scan is no longer running, nothing is saved yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<std::string> lines = log_lines();
            return !scanner_.scanning &&
                   std::find(lines.begin(), lines.end(), "[404] " + first.base_url() + "/gone-first") != lines.end();
        },
        120'000))
        << "the first scan never reached its report";
    ASSERT_TRUE(saved().empty()) << "the first report was written before Start could come";
    start(second.base_url() + "/");
    ASSERT_TRUE(scanner_.scanning) << "Start is accepted while the report is written";

    // The second scan runs while the first writes its report; its own report waits for
    // the clock's next second, so that the two are not given one name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved().size() == 1; }, 120'000)) << "the first report was never saved";
    const std::time_t first_saved = std::time(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::time(nullptr) > first_saved; }, 3'000));
    second_held_.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return saved().size() == 2 && !scanner_.scanning; }, 120'000))
        << "the second report was never saved";
    // The workers return after their last lines; the window is not destroyed before.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scanner_.engine.crawls_running() == 0; }, 10'000));

    const std::vector<std::filesystem::path> reports = saved();
    ASSERT_NE(reports[0], reports[1]);
    const Json first_book = test::read_workbook(reports[0]);
    const Json second_book = test::read_workbook(reports[1]);
    EXPECT_EQ(test::sheet_values(first_book, "URLs"),
              Json::array({Json::array({first.base_url(), 200}), Json::array({first.base_url() + "/gone-first", 404})}));
    EXPECT_EQ(test::sheet_values(first_book, "External").size(), static_cast<std::size_t>(kReportLinks));
    EXPECT_EQ(test::sheet_values(first_book, "Found on"),
              Json::array({Json::array({first.base_url() + "/gone-first", 404, first.base_url()})}));
    EXPECT_EQ(test::sheet_values(second_book, "URLs"),
              Json::array({Json::array({second.base_url(), 200}), Json::array({second.base_url() + "/gone-second", 404})}));
    EXPECT_TRUE(test::sheet_values(second_book, "External").empty());
    EXPECT_EQ(test::sheet_values(second_book, "Found on"),
              Json::array({Json::array({second.base_url() + "/gone-second", 404, second.base_url()})}));
}

// What the engine reports, kept by the thread it comes from without any lock: a lock here
// would order the two scans' threads, and hide from the sanitizer what they share.
struct ThreadReports {
    std::vector<std::string> lines;
    std::optional<ScanEnd> end;
};
thread_local ThreadReports this_thread_reports;

class PerThreadObserver : public ScanObserver {
public:
    void log_line(const std::string& line) override { this_thread_reports.lines.push_back(line); }
    void counters_changed(const std::string&, const ScanCounts&) override {}
    void browser_failed(const std::string&, const std::string&) override {}
    void scan_ended(const ScanEnd& end) override { this_thread_reports.end = end; }
};

// Waits for `flag` with relaxed loads, which order nothing.
void spin_until(const std::atomic<bool>& flag)
{
    while (!flag.load(std::memory_order_relaxed)) std::this_thread::yield();
}

// The first scan's journal fails under it (the disk is full) while the second scan's
// does not: each scan's end tells its own journal's failure, and each report holds its
// own findings.
TEST(ReportOverlapOnTheEngine, TheScanStartedDuringAReportSharesNothingWithIt)
{
    const test::TempDir workdir;
    test::DriverOnPath driver{FAKE_CHROMEDRIVER};
    test::Gate held;
    test::LocalServer first, second;
    test::serve_page(first.server(), "/",
                     R"(<a href="/gone-first">gone</a> <a href="/held">held</a> <a href="http://other.test/a">x</a>)");
    test::serve_page(first.server(), "/gone-first", "gone", 404);
    first.server().Get("/held", [&held](const httplib::Request& request, httplib::Response& response) {
        if (request.method == "GET") held.pass();
        response.set_content("<p>held</p>", "text/html");
    });
    test::serve_page(second.server(), "/", R"(<a href="/gone-second">gone</a>)");
    test::serve_page(second.server(), "/gone-second", "gone", 404);
    first.start();
    second.start();
    const test::OpenOnExit let_go(held);

    std::atomic<bool> first_reporting{false}, second_ended{false};
    std::atomic<int> reports{0};
    // The first report waits, without ordering anything, until the second scan has ended.
    const ReportWriter write = [&](const ScanFindings& findings, const std::filesystem::path&) {
        const int n = reports.fetch_add(1, std::memory_order_relaxed);
        if (n == 0) {
            first_reporting.store(true, std::memory_order_relaxed);
            spin_until(second_ended);
        }
        write_workbook(findings, workdir.path() / ("report-" + std::to_string(n) + ".xlsx"));
    };
    ScanOptions options;
    options.found_on = true;
    options.journal = workdir.path() / "kept.journal";
    PerThreadObserver observer;
    ScanEngine engine(observer, write, options);

    ThreadReports first_reports, second_reports;
    const std::string first_start = first.base_url() + "/", second_start = second.base_url() + "/";
    ASSERT_TRUE(engine.start_scan(first_start));
    std::thread first_scan([&] {
        engine.crawl(first_start);
        first_reports = this_thread_reports;
    });
    {
        // The disk fills while the held page loads: its journal row cannot be written.
        ASSERT_TRUE(held.arrived_within(std::chrono::seconds(60)));
        const sighandler_t old_handler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit{};
        ::getrlimit(RLIMIT_FSIZE, &old_limit);
        const auto log_size = std::filesystem::file_size(options.journal.string() + "-wal");
        const rlimit full{static_cast<rlim_t>(log_size), old_limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &full);
        held.open();
        spin_until(first_reporting);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        ::signal(SIGXFSZ, old_handler);
    }
    // As the window's Start does: accepted while the first report is written.
    ASSERT_TRUE(engine.start_scan(second_start));
    std::thread second_scan([&] {
        engine.crawl(second_start);
        second_reports = this_thread_reports;
        second_ended.store(true, std::memory_order_relaxed);
    });
    second_scan.join();
    first_scan.join();

    ASSERT_TRUE(first_reports.end.has_value());
    ASSERT_TRUE(second_reports.end.has_value());
    EXPECT_EQ(first_reports.end->outcome, ScanEnd::Outcome::report_saved) << first_reports.end->error;
    EXPECT_NE(first_reports.end->journal_error.find("kept.journal"), std::string::npos)
        << "the first scan's journal failed: " << first_reports.end->journal_error;
    EXPECT_EQ(second_reports.end->outcome, ScanEnd::Outcome::report_saved) << second_reports.end->error;
    EXPECT_EQ(second_reports.end->journal_error, "") << "the second scan's journal never failed";

    const Json first_book = test::read_workbook(workdir.path() / "report-0.xlsx");
    const Json second_book = test::read_workbook(workdir.path() / "report-1.xlsx");
    EXPECT_EQ(test::sheet_values(first_book, "URLs"),
              Json::array({Json::array({first.base_url(), 200}), Json::array({first.base_url() + "/gone-first", 404}),
                           Json::array({first.base_url() + "/held", 200})}));
    EXPECT_EQ(test::sheet_values(first_book, "External"), Json::array({Json::array({"http://other.test/a"})}));
    EXPECT_EQ(test::sheet_values(second_book, "URLs"),
              Json::array({Json::array({second.base_url(), 200}), Json::array({second.base_url() + "/gone-second", 404})}));
    EXPECT_EQ(test::sheet_values(second_book, "Found on"),
              Json::array({Json::array({second.base_url() + "/gone-second", 404, second.base_url()})}));
    EXPECT_TRUE(test::sheet_values(second_book, "External").empty());
}

}  // namespace
}  // namespace pelmox
