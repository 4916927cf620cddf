// Start pressed while the previous scan still writes its report, with a journal and the
// sheet "Found on": the window accepts it on purpose, and the two scans share nothing
// that either writes. Each report holds its own scan's rows and pages, whatever the other
// did meanwhile; under the thread sanitizer, no access of one scan races the other's.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pelmox_scanner.h"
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
    QTest::qWait(20);  // the worker returns after its last line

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

}  // namespace
}  // namespace pelmox
