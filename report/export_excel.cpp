// The report operation of the application object: names the file, has the workbook
// written and tells the user where it went.

#include <ctime>
#include <exception>
#include <filesystem>

#include "pelmox_scanner.h"
#include "spreadsheet_report.h"

namespace pelmox {

void PelmoxScanner::export_excel(const ScanFindings& findings)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::filesystem::path path = report_file_name(local);
    try {
        path = std::filesystem::current_path() / path;
        write_workbook(findings, path);
    } catch (const std::exception& e) {
        write_log("[ERROR] " + path.string() + " \u2192 " + e.what());
        return;
    }
    write_log("EXCEL SAVED \u2192 " + path.string());
}

}  // namespace pelmox
