#include "pending_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "spreadsheet_report.h"

namespace pelmox {
namespace {

std::atomic<unsigned> pending_count{0};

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
}

PendingFile::~PendingFile()
{
    if (committed_) return;
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}

void PendingFile::commit()
{
    sync_file(temporary_);
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) throw ReportError(error.message());
    committed_ = true;
}

}  // namespace pelmox
