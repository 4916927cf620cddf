#pragma once
// The most of one page the scanner takes in, whatever the page does in its own
// JavaScript world: the driver's answer that carries its source, and the text that a
// packed source unpacks to, are each cut off at this bound, and a page beyond it fails
// with its own issue while the scan goes on.

#include <cstddef>

namespace pelmox {

// 64 MiB: three times a 20 MB page, the largest the scan is tried on. The parse of what
// comes within it has a bound of its own (url/link_harvest.h).
inline constexpr std::size_t kMostPageSourceBytes = std::size_t{64} << 20;

// How a page beyond the bound fails, as the end of its issue's message.
inline constexpr const char* kPageSourceBoundText = "more than 64 MiB, the most the scanner takes of a page";

}  // namespace pelmox
