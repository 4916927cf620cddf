#include "engine/scan_option_checks.h"

#include <system_error>

#include "credentials/site_access.h"
#include "journal/journal_file.h"
#include "polite/polite_options.h"
#include "webdriver/webdriver_endpoint.h"

namespace pelmox {
namespace {

// More browsers than this would not fit the memory of the machines such a scan runs on.
constexpr int kMostBrowsers = 64;

// A file path (of the report, or of a journal) whose folder does not exist, or is no
// folder, fails at once instead of after hours of scanning.
void check_file_path(const std::filesystem::path& path, const std::string& what)
{
    if (path.empty()) return;
    if (!path.has_filename()) throw OptionsError("the " + what + " path names a folder, not a file: " + path.string());
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw OptionsError("the " + what + " path is a folder: " + path.string());
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    if (!std::filesystem::is_directory(folder, error))
        throw OptionsError("the " + what + "'s folder does not exist: " + folder.string());
}

// A new journal never replaces a file, least of all the journal of a scan to resume;
// a journal to resume must be one this scanner can continue.
void check_journal_paths(const ScanOptions& options)
{
    if (!options.journal.empty() && !options.resume.empty())
        throw OptionsError("a scan is either kept in a new journal (--journal) or resumed from one (--resume), "
                           "not both");
    check_file_path(options.journal, "journal");
    std::error_code error;
    if (!options.journal.empty() && std::filesystem::exists(std::filesystem::symlink_status(options.journal, error)))
        throw OptionsError("the journal exists already: " + options.journal.string() +
                           " (continue its scan with --resume, or remove it)");
    if (options.resume.empty()) return;
    try {
        (void)journal_start_text(options.resume);
    } catch (const JournalError& e) {
        throw OptionsError(e.what());
    }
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

void check_browsers(const ScanOptions& options)
{
    if (options.browsers < 1 || options.browsers > kMostBrowsers)
        throw OptionsError("--browsers must be from 1 to " + std::to_string(kMostBrowsers) + ", not " +
                           std::to_string(options.browsers));
}

// The headers and the cookie file are read now, so that a bad line is told before the
// scan, with its place and without its value.
void check_site_access(const ScanOptions& options)
{
    try {
        (void)read_site_access(options.headers, options.cookies);
    } catch (const CredentialsError& e) {
        throw OptionsError(e.what());
    }
}

}  // namespace

std::filesystem::path file_identity(const std::filesystem::path& path)
{
    const std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
    std::error_code error;
    std::filesystem::path folder = std::filesystem::weakly_canonical(absolute.parent_path(), error);
    if (error) folder = absolute.parent_path();
    return folder / absolute.filename();
}

void check_report_apart_from_journal(const std::filesystem::path& report, const char* report_flag,
                                     const std::filesystem::path& journal, const char* journal_flag)
{
    if (report.empty() || journal.empty()) return;
    const std::filesystem::path report_file = file_identity(report);
    const std::string journal_file = file_identity(journal).string();
    // SQLite's files beside the journal are part of it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (report_file.string() != journal_file + suffix) continue;
        const std::string named = report_flag ? std::string(" (") + report_flag + ")" : std::string();
        throw OptionsError("the report" + named + " cannot go to a file of the journal (" + journal_flag +
                           "), which it would replace: " + report_file.string());
    }
}

void check_scan_options(const ScanOptions& options)
{
    check_file_path(options.report_path, "report");
    check_webdriver(options);
    check_browsers(options);
    check_journal_paths(options);
    if (options.workbook) {
        check_report_apart_from_journal(options.report_path, "-o", options.journal, "--journal");
        check_report_apart_from_journal(options.report_path, "-o", options.resume, "--resume");
    }
    check_polite_options(options);
    check_site_access(options);
}

}  // namespace pelmox
