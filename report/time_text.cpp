/*
 * Formats points in time as ISO 8601 text, in UTC with milliseconds or in local time without them.
 * Both functions round down to a whole second, split it into calendar fields and share one
 * formatter for the date and time.
 */
#include "report/time_text.h"

#include <cstdio>
#include <ctime>

namespace pelmox {
namespace {

[[nodiscard]] std::string date_time_text(const std::tm& t)
{
    char text[80];  // room for any int, which the compiler cannot rule out
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

std::string utc_time_text(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    // Rounding down keeps the remainder within 0 to 999, so the fraction is three digits and fits
    // its buffer.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto millis = duration_cast<milliseconds>(time - seconds).count();
    const std::time_t since_epoch = system_clock::to_time_t(seconds);
    std::tm t{};
    gmtime_r(&since_epoch, &t);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis));
    return date_time_text(t) + fraction;
}

std::string local_time_text(std::chrono::system_clock::time_point time)
{
    // The fraction is dropped, not rounded: 08.999 is written as 08.
    const std::time_t since_epoch = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm t{};
    localtime_r(&since_epoch, &t);
    return date_time_text(t);
}

}  // namespace pelmox
