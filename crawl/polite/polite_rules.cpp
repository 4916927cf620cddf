/*
 * Turns the options into decisions, a Retry-After value into a wait, and a run of statuses into
 * brake pauses. The functions keep no state; OverloadBrake does, with record deciding whether it
 * is pulled and next_pause reading and advancing the pause.
 */
#include "polite/polite_rules.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>

namespace pelmox {

std::string seconds_text(Seconds seconds)
{
    // %g drops trailing zeros and keeps six significant digits, so 30.0 gives "30 s".
    char text[48];
    std::snprintf(text, sizeof text, "%g s", seconds.count());
    return text;
}

Seconds chosen_pause(const ScanOptions& options)
{
    // A given delay wins even when it is 0: --delay 0 with --polite means no pause.
    if (options.delay) return Seconds(*options.delay);
    return Seconds(options.polite ? 1.0 : 0.0);
}

bool reads_robots(const ScanOptions& options) { return options.robots || options.polite; }

bool honours_retry_after(const ScanOptions& options) { return options.honor_retry_after || options.polite; }

bool uses_brake(const ScanOptions& options) { return options.polite; }

bool can_skip(const ScanOptions& options)
{
    return reads_robots(options) || options.max_urls || options.max_depth || !options.include.empty() ||
           !options.exclude.empty();
}

std::optional<Seconds> retry_after_wait(std::string_view value, std::time_t now)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Beyond any cap long before it overflows a double.
        double seconds = 0;
        for (const char c : value) seconds = seconds * 10 + (c - '0');
        return Seconds(seconds);
    }
    // libcurl reads the three date forms HTTP allows (and a few more).
    const std::time_t when = curl_getdate(std::string(value).c_str(), nullptr);
    if (when == -1) return std::nullopt;
    // A date 90 s ahead gives 90 s. A past one gives zero, not nothing, so the caller still counts
    // it as a usable header.
    return Seconds(std::max<double>(0.0, std::difftime(when, now)));
}

bool signals_overload(const StatusValue& status)
{
    const int* code = std::get_if<int>(&status);
    return code == nullptr || *code == 429 || *code == 503;
}

void OverloadBrake::record(const StatusValue& status)
{
    const bool overload = signals_overload(status);
    // The URL that releases the brake is not counted itself; the next one starts an empty window.
    if (pulled_ && !overload) {
        pulled_ = false;
        latest_.clear();
        overloaded_ = 0;
        return;
    }
    latest_.push_back(overload);
    overloaded_ += overload ? 1 : 0;
    if (latest_.size() > limits_.brake_window) {
        overloaded_ -= latest_.front() ? 1 : 0;
        latest_.pop_front();
    }
    // The count is held against the full window even before that is filled: with a window of 10,
    // five overloads in a row at the start pull the brake. The second test keeps it released when
    // the window is 0.
    if (!pulled_ && overloaded_ * 2 >= limits_.brake_window && overloaded_ > 0) {
        pulled_ = true;
        pause_ = limits_.brake_first_pause;
    }
}

std::optional<Seconds> OverloadBrake::next_pause()
{
    if (!pulled_) return std::nullopt;
    const Seconds pause = pause_;
    // With a first pause of 5 s and a longest of 60 s, successive calls give 5, 10, 20, 40, 60 and
    // 60 s.
    pause_ = std::min(pause_ * 2, limits_.brake_longest_pause);
    return pause;
}

}  // namespace pelmox
