/*
 * Builds a report's file name from a broken-down time, to the second.
 */
#include "types/scan_options.h"

namespace pelmox {

std::string report_file_name(const std::tm& t)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &t);
    return std::string("scan_") + stamp + ".xlsx";
}

}  // namespace pelmox
