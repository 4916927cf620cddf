#include "scan_options.h"

#include <system_error>

#include "webdriver_endpoint.h"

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

// The endpoint must parse now, not when the browser starts; the message never shows
// the endpoint's user information.
void check_webdriver(const ScanOptions& options)
{
    if (!options.webdriver_url.empty()) {
        try {
            (void)parse_webdriver_endpoint(options.webdriver_url);
        } catch (const EndpointError& e) {
            throw OptionsError(e.what());
        }
    }
    if (options.webdriver_wait_seconds < 1 || options.webdriver_wait_seconds > 86'400)
        throw OptionsError("the wait for a browser must be from 1 to 86400 seconds, not " +
                           std::to_string(options.webdriver_wait_seconds));
}

}  // namespace

void check_scan_options(const ScanOptions& options)
{
    check_report_path(options.report_path);
    check_webdriver(options);
}

std::string report_file_name(const std::tm& t)
{
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &t);
    return std::string("scan_") + stamp + ".xlsx";
}

}  // namespace pelmox
