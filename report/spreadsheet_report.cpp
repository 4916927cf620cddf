#include "spreadsheet_report.h"

namespace pelmox {

std::string report_file_name(const std::tm& t)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &t);
    return std::string("scan_") + stamp + ".xlsx";
}

void write_workbook(const ScanFindings&, const std::filesystem::path&)
{
    throw ReportError("the workbook writer is not built yet");
}

}  // namespace pelmox
