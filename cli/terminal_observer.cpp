/*
 * Turns the scan's events into terminal output: log lines go to one stream, and the progress line,
 * errors and closing summary to the other. The scan's calls and a ticker thread share the counts
 * and the progress state under one mutex. Other text is printed only after the progress line is
 * erased, as both streams may show on the same terminal. scan_ended() keeps the result for end()
 * and sets ended_, which stops all further drawing and lets the ticker thread finish.
 */
#include "cli/terminal_observer.h"

#include <cmath>
#include <cstdio>

namespace pelmox {
namespace {

// Redrawing on a timer keeps the elapsed time and the rate current while a slow page brings no new
// counts.
constexpr auto kTick = std::chrono::seconds(1);

// Flushes each time: a stdout that goes to a pipe or file is fully buffered, and its log lines
// would otherwise arrive late and in bursts.
void write_text(std::FILE* file, const std::string& text)
{
    // A reader that went away (a closed pipe) is no reason to stop the scan.
    (void)std::fwrite(text.data(), 1, text.size(), file);
    (void)std::fflush(file);
}

std::string per_second(std::size_t count, double seconds)
{
    char text[32];
    // 30 URLs in 12 seconds give "2.5"; with no time elapsed the rate is 0.0 rather than a
    // division by zero.
    std::snprintf(text, sizeof text, "%.1f", seconds > 0 ? static_cast<double>(count) / seconds : 0.0);
    return text;
}

// ", n external broken" when the external links were checked.
std::string broken_external_text(const ScanEnd& end)
{
    if (!end.broken_external) return {};
    return ", " + std::to_string(*end.broken_external) + " external broken";
}

// ", n broken anchors, n anchors not checked", ", n resources broken, n mixed content" and
// ", n soft 404s", for the checks given.
std::string checks_text(const ScanEnd& end)
{
    std::string text;
    // The first count of a pair decides whether both are shown; a second one left unset then reads
    // as 0.
    if (end.checks.broken_anchors)
        text += ", " + std::to_string(*end.checks.broken_anchors) + " broken anchors, " +
                std::to_string(end.checks.anchors_not_checked.value_or(0)) + " anchors not checked";
    if (end.checks.broken_resources)
        text += ", " + std::to_string(*end.checks.broken_resources) + " resources broken, " +
                std::to_string(end.checks.mixed_content.value_or(0)) + " mixed content";
    if (end.checks.soft_404s) text += ", " + std::to_string(*end.checks.soft_404s) + " soft 404s";
    return text;
}

}  // namespace

std::string duration_text(std::chrono::duration<double> elapsed)
{
    const double seconds = elapsed.count();
    char text[32];
    if (seconds < 60) {
        std::snprintf(text, sizeof text, "%.1fs", seconds);
    } else {
        // Rounded before the form is chosen, so that 3599.6 seconds becomes 3600 and reads
        // "1h00m00s", not "60m00s"; 125.4 reads "2m05s".
        const long whole = std::lround(seconds);
        if (whole < 3600) std::snprintf(text, sizeof text, "%ldm%02lds", whole / 60, whole % 60);
        else std::snprintf(text, sizeof text, "%ldh%02ldm%02lds", whole / 3600, whole / 60 % 60, whole % 60);
    }
    return text;
}

TerminalObserver::TerminalObserver(std::FILE* out, std::FILE* err, bool show_progress)
    : out_(out), err_(err), show_progress_(show_progress)
{
    if (show_progress_) ticker_ = std::thread([this] { tick(); });
}

TerminalObserver::~TerminalObserver()
{
    {
        // Set under the mutex, so that the ticker cannot test ended_, miss the wake-up and then
        // sleep on. The lock is released before the join, since the ticker needs it to return.
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ticker_wake_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

void TerminalObserver::tick()
{
    // The wait releases the mutex while it sleeps and holds it again for the drawing. A timeout
    // draws and waits again; ended_ ends the loop.
    std::unique_lock lock(mutex_);
    while (!ticker_wake_.wait_for(lock, kTick, [this] { return ended_; })) draw_progress();
}

void TerminalObserver::erase_progress()
{
    // With no line on show nothing is written, which keeps the escape codes out of an error stream
    // that is not a terminal.
    if (!progress_shown_) return;
    write_text(err_, "\r\033[K");
    progress_shown_ = false;
}

void TerminalObserver::draw_progress()
{
    // After the end nothing is drawn, so a late log line cannot put a progress line below the
    // summary.
    if (!show_progress_ || ended_) return;
    const std::chrono::duration<double> elapsed = Clock::now() - begun_;
    const std::string line = "\r\033[KVisited " + std::to_string(counts_.urls) + " | Frontier " +
                             std::to_string(counts_.frontier) + " | Issues " + std::to_string(counts_.issues) +
                             " | " + per_second(counts_.urls, elapsed.count()) + " URLs/s | " +
                             duration_text(elapsed);
    write_text(err_, line);
    progress_shown_ = true;
}

void TerminalObserver::log_line(const std::string& line)
{
    std::lock_guard lock(mutex_);
    erase_progress();
    write_text(out_, line + '\n');
    draw_progress();
}

void TerminalObserver::counters_changed(const std::string&, const ScanCounts& counts)
{
    std::lock_guard lock(mutex_);
    counts_ = counts;
    draw_progress();
}

void TerminalObserver::browser_failed(const std::string& title, const std::string& message)
{
    std::lock_guard lock(mutex_);
    erase_progress();
    write_text(err_, "pelmox-scan: " + title + ": " + message + '\n');
}

void TerminalObserver::scan_ended(const ScanEnd& end)
{
    {
        std::lock_guard lock(mutex_);
        erase_progress();
        ended_ = true;
        end_ = end;
        const std::chrono::duration<double> elapsed = Clock::now() - begun_;
        switch (end.outcome) {
        case ScanEnd::Outcome::start_text_rejected:
        case ScanEnd::Outcome::browser_failed:
            break;  // already told
        case ScanEnd::Outcome::journal_rejected:
        case ScanEnd::Outcome::journal_failed:
            write_text(err_, "pelmox-scan: " + end.error + '\n');
            break;
        case ScanEnd::Outcome::report_saved:
        case ScanEnd::Outcome::report_failed: {
            std::string summary = std::string(end.stopped ? "Stopped" : "Done") + ": " +
                                  std::to_string(counts_.urls) + " URLs, " + std::to_string(counts_.external) +
                                  " external, " + std::to_string(counts_.files) + " files, " +
                                  std::to_string(counts_.issues) + " issues, " + std::to_string(end.broken) +
                                  " broken" + broken_external_text(end) + checks_text(end) + ", in " + duration_text(elapsed) + " (" +
                                  per_second(counts_.urls, elapsed.count()) + " URLs/s)\n";
            if (end.outcome == ScanEnd::Outcome::report_saved) {
                // The workbook's path is empty when none was written; the first other file then
                // gets no comma before it, and with no files at all the line is left out.
                std::string files = end.report.string();
                for (const std::filesystem::path& other : other_reports_)
                    files.append(files.empty() ? "" : ", ").append(other.string());
                if (!files.empty()) summary += "Report: " + files + '\n';
            } else if (end.report.empty()) {
                summary += "pelmox-scan: the report could not be saved: " + end.error + '\n';
            } else {
                summary += "pelmox-scan: the report could not be saved to " + end.report.string() + ": " +
                           end.error + '\n';
            }
            // Told whatever became of the report: one may have been saved although the journal
            // stopped the scan or the start address was never visited.
            if (!end.journal_error.empty())
                summary += "pelmox-scan: the journal stopped the scan: " + end.journal_error + '\n';
            if (!end.start_unvisited.empty())
                summary += "pelmox-scan: nothing was checked: " + end.start_unvisited + '\n';
            write_text(err_, summary);
            break;
        }
        }
    }
    // Wakes the ticker to leave now instead of at its next tick; the mutex is already free for it.
    ticker_wake_.notify_all();
}

void TerminalObserver::also_report(std::vector<std::filesystem::path> files)
{
    std::lock_guard lock(mutex_);
    other_reports_ = std::move(files);
}

std::optional<ScanEnd> TerminalObserver::end() const
{
    std::lock_guard lock(mutex_);
    return end_;
}

}  // namespace pelmox
