// How the cost of one logged line grows with the length of the log panel: times
// write_log around the 100th, 1,000th, 10,000th and 100,000th line, and the memory that
// the panel holds per line.

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "pelmox_scanner.h"

namespace {

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    // --no-undo: the same with the panel's undo history off, to see what it costs.
    const bool no_undo = argc > 1 && std::string_view(argv[1]) == "--no-undo";
    QApplication app(argc, argv);
    QWidget window;
    pelmox::PelmoxScanner scanner(window);
    if (no_undo) scanner.log_box->document()->setUndoRedoEnabled(false);
    window.show();
    QApplication::processEvents();

    constexpr int kLines = 100'000;
    constexpr int kSample = 50;  // lines timed around each mark, median taken
    const std::vector<int> marks{100, 1'000, 10'000, 100'000};
    const std::string line = "[200] https://www.example.com/some/section/page-number-0000";

    const long rss_before = peak_rss_kib();
    std::printf("%-12s %14s\n", "line", "median us");
    std::vector<double> sample;
    for (int i = 1; i <= kLines; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        scanner.write_log(line);
        const auto t1 = std::chrono::steady_clock::now();
        for (int mark : marks) {
            if (i > mark - kSample && i <= mark) {
                sample.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
                if (i == mark) {
                    std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
                    std::printf("%-12d %14.1f\n", mark, sample[sample.size() / 2]);
                    sample.clear();
                }
            }
        }
    }
    const long rss_after = peak_rss_kib();
    std::printf("peak RSS growth: %.1f MiB for %d lines of %zu bytes (%.0f bytes per line)\n",
                (rss_after - rss_before) / 1024.0, kLines, line.size(),
                (rss_after - rss_before) * 1024.0 / kLines);
    return 0;
}
