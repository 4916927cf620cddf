#include "pending_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "report_error.h"

namespace pelmox {
namespace {

std::atomic<unsigned> pending_count{0};

// Every temporary file not yet committed or removed, for the program's exit while a
// report is being written. Once `closing` is set no new one is begun.
struct PendingRegistry {
    std::mutex mutex;
    std::set<std::filesystem::path> files;
    std::set<std::filesystem::path> folders;
    bool closing = false;
};

PendingRegistry& pending_registry()
{
    static PendingRegistry instance;
    return instance;
}

void forget(const std::filesystem::path& file) noexcept
{
    try {
        PendingRegistry& registry = pending_registry();
        std::lock_guard lock(registry.mutex);
        registry.files.erase(file);
        registry.folders.erase(file);
    } catch (...) {
        // Only the lock can fail; a stale entry costs one failed unlink at exit.
    }
}

[[nodiscard]] std::string system_message(int error)
{
    return std::generic_category().message(error);
}

void sync_file(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw ReportError(system_message(errno));
    const int synced = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (synced != 0) throw ReportError(system_message(error));
}

}  // namespace

PendingFile::PendingFile(std::filesystem::path target) : target_(std::move(target))
{
    // Two scans may save the same name at once, so the process id alone is not enough.
    const std::string name = "." + target_.filename().string() + "." +
                             std::to_string(::getpid()) + "." +
                             std::to_string(pending_count.fetch_add(1)) + ".tmp";
    temporary_ = target_.parent_path() / name;
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "pelmox-report-XXXXXX").string();
    if (error) pattern = "/tmp/pelmox-report-XXXXXX";
    PendingRegistry& registry = pending_registry();
    std::lock_guard lock(registry.mutex);
    if (registry.closing) throw ReportError("the program is exiting; no report is written");
    if (::mkdtemp(pattern.data()) == nullptr) throw ReportError(system_message(errno));
    scratch_ = pattern;
    registry.folders.insert(scratch_);
    registry.files.insert(temporary_);
}

PendingFile::~PendingFile()
{
    forget(temporary_);
    forget(scratch_);
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
    if (committed_) return;
    std::filesystem::remove(temporary_, ignored);
}

void PendingFile::commit()
{
    sync_file(temporary_);
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) throw ReportError(error.message());
    committed_ = true;
    forget(temporary_);
}

void discard_pending_reports() noexcept
{
    PendingRegistry& registry = pending_registry();
    try {
        std::lock_guard lock(registry.mutex);
        registry.closing = true;
        for (const std::filesystem::path& file : registry.files) ::unlink(file.c_str());
        std::error_code ignored;
        for (const std::filesystem::path& folder : registry.folders) std::filesystem::remove_all(folder, ignored);
    } catch (...) {
        // Only the lock can fail, and the program is leaving anyway.
    }
}

}  // namespace pelmox
