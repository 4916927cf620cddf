/*
 * Joins four of a scan's counts into one line, each in decimal after its label.
 */
#include "types/scan_observer.h"

namespace pelmox {

std::string counters_text(const ScanCounts& counts)
{
    return "URLs: " + std::to_string(counts.urls) + " | External: " + std::to_string(counts.external) +
           " | Files: " + std::to_string(counts.files) + " | Issues: " + std::to_string(counts.issues);
}

}  // namespace pelmox
