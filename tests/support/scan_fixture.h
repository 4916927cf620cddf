#pragma once
// A window with its scanner, a working directory of its own for the report, and a
// chosen chromedriver first on PATH; runs scans through the real buttons.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/pelmox_scanner.h"
#include "files.h"
#include "qt_app.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace pelmox::test {

class ScanFixture : public ::testing::Test {
protected:
    ScanFixture()
    {
        old_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(workdir_.path());
    }
    ~ScanFixture() override { std::filesystem::current_path(old_cwd_); }

    void SetUp() override
    {
        // The error box runs an event loop of its own, so it is looked for from a timer,
        // which fires inside that loop too.
        QObject::connect(&box_watch, &QTimer::timeout, &window, [this] { dismiss_error_box(); });
        box_watch.start(20);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QPushButton* button(const char* text) { return child_showing<QPushButton>(window, text); }
    void press_start() { QTest::mouseClick(button("Start Scan"), Qt::LeftButton); }
    void press_stop() { QTest::mouseClick(button("Stop Scan"), Qt::LeftButton); }

    [[nodiscard]] std::vector<std::string> log_lines() const
    {
        std::vector<std::string> lines;
        const QString text = scanner.log_box->toPlainText();
        for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
        if (!lines.empty() && lines.back().empty()) lines.pop_back();  // after the last line feed
        return lines;
    }
    [[nodiscard]] bool logged_line_starting(const std::string& prefix) const
    {
        for (const std::string& line : log_lines())
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    // The lines of the crawl: after "Browser ready." and before the report line.
    [[nodiscard]] std::vector<std::string> crawl_lines() const
    {
        std::vector<std::string> middle;
        bool inside = false;
        for (const std::string& line : log_lines()) {
            if (line.rfind("EXCEL SAVED", 0) == 0) break;
            if (inside) middle.push_back(line);
            if (line == "Browser ready.") inside = true;
        }
        return middle;
    }
    // What is in the working folder: the reports the scans wrote.
    [[nodiscard]] std::vector<std::filesystem::path> reports() const { return folder_entries(workdir_.path()); }
    [[nodiscard]] std::string stats_text() const { return scanner.stats->text().toStdString(); }

    // Types `start_text` into the URL field, presses Start and waits until the scan has
    // ended: its report line, or its failed start (with the error box dismissed).
    void run_scan(const std::string& start_text, int timeout_ms = 60'000)
    {
        scanner.url->setText(QString::fromStdString(start_text));
        const std::size_t lines_before = log_lines().size();
        press_start();
        wait_for_end(lines_before, timeout_ms);
    }

    void wait_for_end(std::size_t lines_before, int timeout_ms = 60'000)
    {
        const bool ended = QTest::qWaitFor(
            [&] { return scan_has_ended(log_lines(), lines_before); },
            timeout_ms);
        ASSERT_TRUE(ended) << "the scan did not end in time";
        // The worker returns after its last line; the window is not destroyed before.
        ASSERT_TRUE(QTest::qWaitFor([&] { return scanner.engine.crawls_running() == 0; }, timeout_ms));
    }

    // Records and closes the error box that a failed browser start shows.
    void dismiss_error_box()
    {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            error_boxes.push_back({box->windowTitle().toStdString(), box->text().toStdString()});
            box->close();
        }
    }

    QApplication& app = qt_app();  // before any widget
    QWidget window;
    PelmoxScanner scanner{window};
    TempDir workdir_;
    QTimer box_watch;
    std::vector<std::pair<std::string, std::string>> error_boxes;  // title, message

private:
    // A scan whose browser started ends with its report line (saved or failed); one whose
    // browser or start text failed ends with `scanning` clear and no "Browser ready.".
    bool scan_has_ended(const std::vector<std::string>& lines, std::size_t from) const
    {
        bool browser_ready = false;
        for (std::size_t i = from; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line == "Browser ready.") browser_ready = true;
            if (line.rfind("EXCEL SAVED \u2192 ", 0) == 0) return true;
            if (line.rfind("[ERROR] ", 0) == 0 && line.find(".xlsx \u2192 ") != std::string::npos)
                return true;
        }
        return !browser_ready && !scanner.scanning && lines.size() > from;
    }

    std::filesystem::path old_cwd_;
};

}  // namespace pelmox::test
