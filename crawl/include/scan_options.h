#pragma once
// What a front end may choose about a scan. Every default gives the plain scan: the
// report named after the local time in the working directory, and nothing else.

#include <ctime>
#include <filesystem>
#include <string>

namespace pelmox {

struct ScanOptions {
    // Where the report goes; empty: report_file_name() of the time the scan ends, in
    // the working directory. A relative path is taken from the working directory.
    std::filesystem::path report_path;
};

// "scan_" + "%Y%m%d_%H%M%S" of the given local time + ".xlsx".
[[nodiscard]] std::string report_file_name(const std::tm& local_time);

}  // namespace pelmox
