#pragma once
// The report as one JSON document, for scripts and CI: every sheet's rows, the summary's
// figures, the start URL, the times and the options of the scan. docs/report.schema.json
// describes it; kJsonReportVersion grows whenever a reader written for the old layout
// would misread the new one (keys added beside the old ones do not count).

#include <filesystem>
#include <ostream>

#include "report/report_error.h"
#include "report/report_header.h"
#include "types/scan_types.h"

namespace pelmox {

inline constexpr int kJsonReportVersion = 1;

// Writes the document to `path`, replacing a file there only once the new one is
// complete; "-" writes it to the standard output. Rows are written one at a time as
// they are read from the findings, so the findings are never copied. Throws
// ReportError, or what an optional sheet's rows throw.
void write_json_report(const ScanFindings& findings, const ReportHeader& header, const std::filesystem::path& path);

// The same document into `out`; the caller checks the stream.
void write_json_report(const ScanFindings& findings, const ReportHeader& header, std::ostream& out);

}  // namespace pelmox
