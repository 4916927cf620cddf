#pragma once
// The scan on a terminal: its log lines on stdout, one per line as they come; a live
// progress line on stderr when stderr is a terminal; the summary and errors on stderr.

#include <chrono>
#include <filesystem>
#include <vector>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "types/scan_observer.h"

namespace pelmox {

class TerminalObserver : public ScanObserver {
public:
    // With `show_progress`, `err` gets a progress line redrawn in place, at every URL
    // and every second.
    TerminalObserver(std::FILE* out, std::FILE* err, bool show_progress);
    ~TerminalObserver() override;
    TerminalObserver(const TerminalObserver&) = delete;
    TerminalObserver& operator=(const TerminalObserver&) = delete;

    void log_line(const std::string& line) override;
    void counters_changed(const std::string& text, const ScanCounts& counts) override;
    void browser_failed(const std::string& title, const std::string& message) override;
    void scan_ended(const ScanEnd& end) override;

    // The report's files beside the workbook, which the summary names with it.
    void also_report(std::vector<std::filesystem::path> files);

    // How the scan ended; nothing before scan_ended().
    [[nodiscard]] std::optional<ScanEnd> end() const;

private:
    using Clock = std::chrono::steady_clock;

    void erase_progress();  // with mutex_ held
    void draw_progress();   // with mutex_ held
    void tick();

    std::FILE* out_;
    std::FILE* err_;
    const bool show_progress_;
    const Clock::time_point begun_ = Clock::now();

    mutable std::mutex mutex_;
    ScanCounts counts_;
    bool progress_shown_ = false;
    bool ended_ = false;
    std::optional<ScanEnd> end_;
    std::vector<std::filesystem::path> other_reports_;
    std::condition_variable ticker_wake_;
    std::thread ticker_;
};

// "1h02m03s", "4m05s" or "6.7s".
[[nodiscard]] std::string duration_text(std::chrono::duration<double> elapsed);

}  // namespace pelmox
