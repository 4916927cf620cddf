#pragma once
// pelmox-scan as a child of the test: in a working folder of its own, with TMPDIR set
// to a scratch folder, its log lines (stdout) kept in a file. It can be killed at any
// moment; the chromedriver group it leaves behind then is ended by the test.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace pelmox::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
public:
    explicit ScratchFolder(const char* prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class ScanProcess {
public:
    ScanProcess(const std::vector<std::string>& args, const std::filesystem::path& workdir,
                const std::filesystem::path& tmpdir);
    ~ScanProcess();
    ScanProcess(const ScanProcess&) = delete;
    ScanProcess& operator=(const ScanProcess&) = delete;

    // The exit status; nothing when it has not ended within `bound`.
    [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds bound = std::chrono::seconds(120));
    // SIGKILL, as a crash would end it, then its browser's process group, which
    // outlives it.
    void kill_now();
    // Its log lines so far.
    [[nodiscard]] std::vector<std::string> log_lines() const;

private:
    void end_driver_group();

    std::filesystem::path log_file_;
    std::optional<ChildProcess> child_;
    std::optional<int> driver_group_;
};

// Polls `done` every millisecond until it holds or `bound` has passed.
template <class Predicate>
[[nodiscard]] bool wait_until(Predicate done, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace pelmox::test
