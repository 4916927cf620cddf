/*
 * Turns repeated timings into summary figures and reads the process's resource counters. Durations
 * come from a steady clock, so adjustments of the system time do not distort them. Nothing is kept
 * between calls.
 */
#include "harness.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>

namespace pelmox::bench {

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

Spread spread_of(std::vector<double> figures)
{
    if (figures.empty()) return {};
    std::sort(figures.begin(), figures.end());
    const auto at = [&figures](double share) {
        // Picks the nearest measured figure without interpolating: among 11 sorted figures, the
        // shares 0.1 and 0.9 give indexes 1 and 9.
        return figures[static_cast<std::size_t>(share * static_cast<double>(figures.size() - 1) + 0.5)];
    };
    return {figures[figures.size() / 2], figures.front(), figures.back(), at(0.1), at(0.9)};
}

Interval mean_interval(const std::vector<double>& figures)
{
    if (figures.empty()) return {};
    const double n = static_cast<double>(figures.size());
    double sum = 0;
    for (double f : figures) sum += f;
    const double mean = sum / n;
    // A single figure has no spread to estimate, and the division by n - 1 below would be by zero.
    if (figures.size() < 2) return {mean, mean, mean};
    double squares = 0;
    for (double f : figures) squares += (f - mean) * (f - mean);
    // Sample variance over n is the squared standard error. Figures 2, 4 and 6 give squares 8, an
    // error of about 1.15 and an interval of 4 +- 2.26.
    const double half = 1.96 * std::sqrt(squares / (n - 1) / n);
    return {mean, mean - half, mean + half};
}

std::vector<double> time_runs(int runs, const std::function<void()>& work)
{
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        seconds.push_back(seconds_since(start));
    }
    return seconds;
}

void take_turns(int rounds, std::size_t contenders, const std::function<void(int, std::size_t)>& run)
{
    // Three contenders run as 0 1 2, then 1 2 0, then 2 0 1.
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < contenders; ++i)
            run(round, (static_cast<std::size_t>(round) + i) % contenders);
}

double cpu_ms(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

long peak_rss_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark: it does not fall when memory is freed.
    return usage.ru_maxrss;  // kilobytes on Linux
}

}  // namespace pelmox::bench
