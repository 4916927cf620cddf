#pragma once
// Points in time as the text reports write them.

#include <chrono>
#include <string>

namespace pelmox {

// "2024-05-06T07:08:09.123Z": UTC, to the millisecond (ISO 8601, as JSON readers expect).
[[nodiscard]] std::string utc_time_text(std::chrono::system_clock::time_point time);

// "2024-05-06T09:08:09": the machine's local time, to the second, without a zone, as the
// JUnit files of Ant and its followers give their timestamps.
[[nodiscard]] std::string local_time_text(std::chrono::system_clock::time_point time);

}  // namespace pelmox
