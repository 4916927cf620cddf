#pragma once
// The report's forms that pelmox-scan writes beside or instead of the workbook
// (--json, --junit), and the engine's report writer that writes them all.

#include <filesystem>
#include <vector>

#include "engine/scan_engine.h"
#include "report/report_header.h"
#include "types/scan_observer.h"
#include "types/scan_options.h"

namespace pelmox {

struct ReportTargets {
    std::filesystem::path json;   // empty: none; "-": the standard output
    std::filesystem::path junit;  // likewise
};

// Whether any target writes to the standard output, which then cannot carry the log.
[[nodiscard]] bool writes_to_stdout(const ReportTargets& targets);

// Throws UsageError for targets that cannot be written: an empty path, a folder, a file
// in a folder that does not exist, both on the standard output, or one file named twice
// (the workbook's included), however it is spelt; OptionsError for a report (the
// workbook's included) that would replace a file of the journal to keep, resume or
// report from (`report_from`, empty: none).
void check_report_targets(const ReportTargets& targets, const ScanOptions& options,
                          const std::filesystem::path& report_from);

// The files the targets write, absolute; the standard output left out.
[[nodiscard]] std::vector<std::filesystem::path> target_files(const ReportTargets& targets);

// Writes the JSON, then the JUnit report, then the workbook when the options include it.
// Each file written is logged through `log` as "JSON SAVED → path" or "JUNIT SAVED →
// path" (the engine logs the workbook's line). A failure throws ReportError with
// "path → reason"; what was written before it stays.
[[nodiscard]] ReportWriter report_writer(ReportTargets targets, ReportHeader header, ScanObserver& log);

}  // namespace pelmox
