#include "report/pending_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "report/report_error.h"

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
    try {
        // The folder is made, by the program's sweeper where it has one, as its removal at
        // a hurried exit is registered; the sweeper knows of the file before it is made.
        scratch_on_exit_ = ExitCleanup::after([&]() -> ExitCleanup::Undo {
            swept_scratch_ = SweptPath::new_temporary_folder("pelmox-report-");
            return [folder = swept_scratch_.path()] {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            };
        });
        swept_file_ = SweptPath::about_to_make(temporary_);
        file_on_exit_ = ExitCleanup([file = temporary_] { ::unlink(file.c_str()); });
    } catch (const ExitInProgress&) {
        throw ReportError("the program is exiting; no report is written");
    } catch (const std::system_error& e) {
        throw ReportError(e.what());
    }
    scratch_ = swept_scratch_.path();
}

PendingFile::~PendingFile()
{
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
    swept_scratch_.dismiss();
    scratch_on_exit_.dismiss();
    if (!committed_) std::filesystem::remove(temporary_, ignored);
    swept_file_.dismiss();
    file_on_exit_.dismiss();
}

void PendingFile::commit()
{
    sync_file(temporary_);
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) throw ReportError(error.message());
    committed_ = true;
    swept_file_.dismiss();
    file_on_exit_.dismiss();
}

}  // namespace pelmox
