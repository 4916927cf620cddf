/*
 * Checks where the JSON and JUnit reports are to go, then builds the callback that writes them.
 * check_report_targets turns bad or clashing paths into a UsageError, and report_writer returns a
 * closure that writes JSON, JUnit and the workbook in that order. An empty path means that report
 * was not asked for, and kStandardOutputPath sends it to the standard output, which is exempt from
 * the file checks.
 */
#include "cli/report_targets.h"

#include <system_error>
#include <utility>

#include "cli/usage_error.h"
#include "engine/scan_option_checks.h"
#include "report/json_report.h"
#include "report/junit_report.h"
#include "report/report_stream.h"
#include "report/spreadsheet_report.h"

namespace pelmox {
namespace {

[[nodiscard]] bool is_stdout(const std::filesystem::path& path) { return path == kStandardOutputPath; }

void check_target(const std::filesystem::path& path, const char* flag)
{
    if (is_stdout(path)) return;
    if (path.empty() || !path.has_filename())
        throw UsageError(std::string(flag) + " needs a file's path, not \"" + path.string() + "\"");
    // With an error code, a path that does not exist yet simply counts as no folder instead of
    // throwing.
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw UsageError(std::string("the ") + flag + " path is a folder: " + path.string());
    // Made absolute first because a bare "out.json" has an empty parent path, which would fail the
    // folder test below.
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    if (!std::filesystem::is_directory(folder, error))
        throw UsageError(std::string("the ") + flag + " report's folder does not exist: " + folder.string());
}

}  // namespace

bool writes_to_stdout(const ReportTargets& targets) { return is_stdout(targets.json) || is_stdout(targets.junit); }

void check_report_targets(const ReportTargets& targets, const ScanOptions& options,
                          const std::filesystem::path& report_from)
{
    if (is_stdout(targets.json) && is_stdout(targets.junit))
        throw UsageError("only one report can go to the standard output (-), not both --json and --junit");
    std::vector<std::pair<std::filesystem::path, const char*>> files;  // each report's file, and its flag
    if (options.workbook && !options.report_path.empty()) files.emplace_back(options.report_path, "-o");
    for (const auto& [path, flag] : {std::pair{&targets.json, "--json"}, std::pair{&targets.junit, "--junit"}}) {
        if (path->empty()) continue;
        check_target(*path, flag);
        if (is_stdout(*path)) continue;
        const std::filesystem::path file = file_identity(*path);
        // Each file is compared only with those already listed, so it is added after the loop;
        // with -o and --junit naming one file, the clash shows when --junit is reached.
        for (const auto& other : files)
            if (file_identity(other.first) == file) throw UsageError("two reports cannot go to one file: " + file.string());
        files.emplace_back(*path, flag);
    }
    for (const auto& [file, flag] : files) {
        check_report_apart_from_journal(file, flag, options.journal, "--journal");
        check_report_apart_from_journal(file, flag, options.resume, "--resume");
        check_report_apart_from_journal(file, flag, report_from, "--report-from");
    }
}

std::vector<std::filesystem::path> target_files(const ReportTargets& targets)
{
    std::vector<std::filesystem::path> files;
    for (const std::filesystem::path* path : {&targets.json, &targets.junit})
        if (!path->empty() && !is_stdout(*path)) files.push_back(std::filesystem::absolute(*path));
    return files;
}

ReportWriter report_writer(ReportTargets targets, ReportHeader header, ScanObserver& log)
{
    // The closure owns its targets and header but only refers to the log, so the log must outlive
    // the returned writer.
    return [targets = std::move(targets), header = std::move(header), &log](const ScanFindings& findings,
                                                                            const std::filesystem::path& workbook) {
        const auto write = [&](const std::filesystem::path& target, const char* saved, auto writer) {
            if (target.empty()) return;
            // "-" stays as it is, since making it absolute would turn it into a file name in the
            // working directory.
            const std::filesystem::path path = is_stdout(target) ? target : std::filesystem::absolute(target);
            try {
                writer(findings, header, path);
            } catch (const std::exception& e) {
                // Adds the path to the message; the throw also ends the callback, so a failed JSON
                // report leaves JUnit and the workbook unwritten.
                throw ReportError(path.string() + kLogArrow + e.what());
            }
            if (!is_stdout(path)) log.log_line(std::string(saved) + kLogArrow + path.string());
        };
        write(targets.json, "JSON SAVED",
              [](const ScanFindings& f, const ReportHeader& h, const std::filesystem::path& p) {
                  write_json_report(f, h, p);
              });
        write(targets.junit, "JUNIT SAVED",
              [](const ScanFindings& f, const ReportHeader& h, const std::filesystem::path& p) {
                  write_junit_report(f, h, p);
              });
        if (!workbook.empty()) write_workbook(findings, workbook);
    };
}

}  // namespace pelmox
