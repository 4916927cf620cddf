#include "scan_options.h"

#include <system_error>

#include "polite_options.h"

namespace pelmox {
namespace {

// A report path whose folder does not exist, or is no folder, fails at once instead
// of after hours of scanning.
void check_report_path(const std::filesystem::path& path)
{
    if (path.empty()) return;
    if (!path.has_filename()) throw OptionsError("the report path names a folder, not a file: " + path.string());
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw OptionsError("the report path is a folder: " + path.string());
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    if (!std::filesystem::is_directory(folder, error))
        throw OptionsError("the report's folder does not exist: " + folder.string());
}

}  // namespace

void check_scan_options(const ScanOptions& options)
{
    check_report_path(options.report_path);
    check_polite_options(options);
}

std::string report_file_name(const std::tm& t)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &t);
    return std::string("scan_") + stamp + ".xlsx";
}

}  // namespace pelmox
