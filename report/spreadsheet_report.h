#pragma once
// The .xlsx workbook written at the end of a scan.

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "scan_types.h"

namespace pelmox {

// The workbook could not be built or saved; what() is the writer's own message.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "scan_" + "%Y%m%d_%H%M%S" of the given local time + ".xlsx".
[[nodiscard]] std::string report_file_name(const std::tm& local_time);

// Writes the sheets "URLs", "Issues", "External" and "Files", in that order and no
// other, to `path`, replacing a file there only once the new one is complete.
// Throws ReportError.
void write_workbook(const ScanFindings& findings, const std::filesystem::path& path);

// Removes the temporary file of every workbook still being written, and lets no new one
// begin; for the program's exit in the middle of a report, so that no half-written file
// is left behind. Never throws.
void discard_pending_reports() noexcept;

}  // namespace pelmox
