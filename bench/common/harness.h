#pragma once
// What every benchmark measures with: times and their median and spread, rounds in
// which the contenders take turns at going first, and the peak resident memory.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace pelmox::bench {

using Clock = std::chrono::steady_clock;

// A small fixed pseudo-random sequence, so that every run sees the same generated site.
[[nodiscard]] inline std::uint32_t mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// Milliseconds and seconds since `start`.
[[nodiscard]] double ms_since(Clock::time_point start);
[[nodiscard]] double seconds_since(Clock::time_point start);

// The middle of a set of figures and how far they spread. The median of an even count
// is the upper of the two middle figures, so it is always a figure that was measured.
struct Spread {
    double median = 0;
    double min = 0;
    double max = 0;
    double p10 = 0;  // the figure a tenth of the way up, and nine tenths
    double p90 = 0;
};
// Empty figures give all zeros.
[[nodiscard]] Spread spread_of(std::vector<double> figures);

// The mean of a set of figures and its 95 % interval under a normal approximation
// (mean +- 1.96 standard errors); one figure gives an interval of nothing but itself,
// none gives zeros.
struct Interval {
    double mean = 0;
    double low = 0;
    double high = 0;
};
[[nodiscard]] Interval mean_interval(const std::vector<double>& figures);

// The seconds each of `runs` runs of `work` took.
[[nodiscard]] std::vector<double> time_runs(int runs, const std::function<void()>& work);

// Runs `rounds` rounds of `contenders` contenders, calling run(round, contender). Round
// r begins with contender r (modulo their count) and goes on in order, so that each
// goes first in turn and whatever the machine does meanwhile weighs on all alike.
void take_turns(int rounds, std::size_t contenders, const std::function<void(int, std::size_t)>& run);

// Processor time used so far, user and system, in milliseconds: of this process
// (RUSAGE_SELF), or of its children that have ended and been waited for
// (RUSAGE_CHILDREN). On a busy machine it moves less than the time on the clock.
[[nodiscard]] double cpu_ms(int who);

// The most resident memory this process has had so far, in KiB.
[[nodiscard]] long peak_rss_kib();

}  // namespace pelmox::bench
