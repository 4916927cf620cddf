// How the cost of one logged line grows with the length of the log panel: a worker
// thread logs 100,000 lines through write_log while the UI thread runs its event loop,
// as in a scan, and times the calls around the 100th, 1,000th, 10,000th and 100,000th
// line; then the memory that the panel holds per line.

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/pelmox_scanner.h"
#include "harness.h"

namespace {

using pelmox::bench::Clock;
using pelmox::bench::peak_rss_kib;

// Logs `lines` lines and prints the median cost of a call around each mark.
void log_lines(pelmox::PelmoxScanner& scanner, int lines)
{
    constexpr int kSample = 50;
    const std::vector<int> marks{100, 1'000, 10'000, 100'000};
    const std::string line = "[200] https://www.example.com/some/section/page-number-0000";
    std::printf("%-12s %14s %10s %10s\n", "line", "median us", "p10 us", "p90 us");
    std::vector<double> sample;
    for (int i = 1; i <= lines; ++i) {
        const auto start = Clock::now();
        scanner.write_log(line);
        const double us = pelmox::bench::ms_since(start) * 1000.0;
        for (int mark : marks) {
            if (i <= mark - kSample || i > mark) continue;
            sample.push_back(us);
            if (i == mark) {
                const pelmox::bench::Spread spread = pelmox::bench::spread_of(sample);
                std::printf("%-12d %14.1f %10.1f %10.1f\n", mark, spread.median, spread.p10, spread.p90);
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
