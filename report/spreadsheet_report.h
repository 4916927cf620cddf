#pragma once
// The .xlsx workbook written at the end of a scan.

#include <filesystem>

#include "report/report_error.h"
#include "types/scan_types.h"

namespace pelmox {

// Writes the sheets "URLs", "Issues", "External" and "Files", in that order, then the
// findings' optional sheets in theirs, and "Skipped" (URL, reason) when the findings ask
// for it, to `path`, replacing a file there only once the new one is complete. When the
// external links were checked, External has each probed link's status in column B (a
// number, or the text "ERR"), and nothing there for a link not probed. The findings'
// summary, when present, makes the sheet "Summary" the last one (its layout is in
// summary_sheet.h). A list longer than a sheet holds goes on in "URLs (2)", "URLs (3)"
// and so on, right after the sheet it continues. Throws ReportError, or what an
// optional sheet's rows throw.
void write_workbook(const ScanFindings& findings, const std::filesystem::path& path);

}  // namespace pelmox
