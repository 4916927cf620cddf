#pragma once
// The .xlsx workbook written at the end of a scan.

#include <filesystem>

#include "report_error.h"
#include "scan_types.h"

namespace pelmox {

// Writes the sheets "URLs", "Issues", "External" and "Files", in that order, then the
// findings' optional sheets in theirs, to `path`, replacing a file there only once the
// new one is complete. Throws ReportError, or what an optional sheet's rows throw.
void write_workbook(const ScanFindings& findings, const std::filesystem::path& path);

}  // namespace pelmox
