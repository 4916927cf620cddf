#pragma once
// Puts one file's written data on the disk (fdatasync) on a thread of its own, each time
// it is asked, so that the crawl loop never waits for the disk. Asks made while a flush
// runs are met by the next one.

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace pelmox {

class LogFlusher {
public:
    // Opens `file`, which must exist. Throws JournalError.
    explicit LogFlusher(const std::filesystem::path& file);
    // Meets the last ask, then ends its thread.
    ~LogFlusher();
    LogFlusher(const LogFlusher&) = delete;
    LogFlusher& operator=(const LogFlusher&) = delete;

    // What was written to the file so far goes to the disk soon; returns at once.
    // Throws JournalError when an earlier flush failed.
    void request();

private:
    void run();

    int fd_ = -1;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool asked_ = false;
    bool ending_ = false;
    int failure_ = 0;  // errno of a flush that failed
    std::filesystem::path file_;
    std::thread thread_;
};

}  // namespace pelmox
