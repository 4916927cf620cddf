// How the cost of one logged line grows with the length of the log panel: a worker
// thread logs 100,000 lines through write_log while the UI thread runs its event loop,
// as in a scan, and times the calls around the 100th, 1,000th, 10,000th and 100,000th
// line; then the memory that the panel holds per line.

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "pelmox_scanner.h"

namespace {

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Logs `lines` lines and prints the median cost of a call around each mark.
void log_lines(pelmox::PelmoxScanner& scanner, int lines)
{
    constexpr int kSample = 50;
    const std::vector<int> marks{100, 1'000, 10'000, 100'000};
    const std::string line = "[200] https://www.example.com/some/section/page-number-0000";
    std::printf("%-12s %14s\n", "line", "median us");
    std::vector<double> sample;
    for (int i = 1; i <= lines; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        scanner.write_log(line);
        const auto t1 = std::chrono::steady_clock::now();
        for (int mark : marks) {
            if (i <= mark - kSample || i > mark) continue;
            sample.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            if (i == mark) {
                std::nth_element(sample.begin(), sample.begin() + sample.size() / 2, sample.end());
                std::printf("%-12d %14.1f\n", mark, sample[sample.size() / 2]);
                sample.clear();
            }
        }
    }
    std::printf("(%zu-byte lines)\n", line.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    pelmox::PelmoxScanner scanner(window);
    window.show();
    QApplication::processEvents();

    constexpr int kLines = 100'000;
    const long rss_before = peak_rss_kib();
    std::thread worker([&] {
        log_lines(scanner, kLines);
        QMetaObject::invokeMethod(&app, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    const long rss_after = peak_rss_kib();
    std::printf("peak RSS growth: %.1f MiB for %d lines (%.0f bytes per line)\n",
                (rss_after - rss_before) / 1024.0, kLines, (rss_after - rss_before) * 1024.0 / kLines);
    return 0;
}
