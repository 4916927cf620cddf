/*
 * Runs fdatasync on a background thread: request() sets a flag under the mutex and wakes it, and a
 * failure is kept for a later request() to throw.
 */
#include "journal/log_flusher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "journal/journal_file.h"

namespace pelmox {

LogFlusher::LogFlusher(const std::filesystem::path& file) : file_(file)
{
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw JournalError(file, "cannot be opened: " + std::generic_category().message(errno));
    thread_ = std::thread([this] { run(); });
}

LogFlusher::~LogFlusher()
{
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
    ::close(fd_);
}

void LogFlusher::request()
{
    {
        std::lock_guard lock(mutex_);
        if (failure_ != 0)
            throw JournalError(file_, "cannot be put on the disk: " + std::generic_category().message(failure_));
        asked_ = true;
    }
    wake_.notify_one();
}

void LogFlusher::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return asked_ || ending_; });
        // Nothing asked here means ending, so an ask made before the destructor is still met.
        if (!asked_) return;
        asked_ = false;
        // Unlocked during the flush, so that request() need not wait for the disk.
        lock.unlock();
        const int failure = ::fdatasync(fd_) == 0 ? 0 : errno;
        lock.lock();
        if (failure != 0) failure_ = failure;
    }
}

}  // namespace pelmox
