#pragma once
// pelmox-scan as a child of the test, as a user, a script or CI runs it: its stdout and
// stderr kept in files that the test reads while it runs, its exit status, Ctrl+C, and
// the two ways a test ends it early: alone, as a crash would, or together with the
// chromedriver it started.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace pelmox::test {

// How pelmox-scan is started; the defaults give it this process's environment and a
// working folder of its own. Every field has an initializer, so that a test names only
// the ones it sets ({.workdir = ...}).
struct ScanSetup {
    // "NAME=value" entries, each replacing this process's variable of that name.
    std::vector<std::string> env{};
    // Its working folder; empty: its own folder (ScanProcess::folder()).
    std::filesystem::path workdir{};
    // Where its stderr goes instead of a file (a terminal, say); err() is then empty.
    int stderr_fd = -1;
};

class ScanProcess {
public:
    // Starts pelmox-scan with `args`.
    explicit ScanProcess(const std::vector<std::string>& args, const ScanSetup& setup = {});
    ScanProcess(const ScanProcess&) = delete;
    ScanProcess& operator=(const ScanProcess&) = delete;
    // A scan that still runs is ended as kill_with_driver() ends it.
    ~ScanProcess();

    [[nodiscard]] pid_t pid() const { return child_->pid(); }
    // A folder made for this run and removed with it: it holds the files "stdout" and
    // "stderr", and is the working folder unless the setup named another.
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_.path(); }

    // The exit status once it has ended within `bound`, 128 + the signal's number when a
    // signal ended it; nothing otherwise. A scan of a test site ends well within the default.
    [[nodiscard]] std::optional<int> wait_for_exit(std::chrono::milliseconds bound = std::chrono::minutes(2));
    // Ctrl+C, as a terminal sends it.
    void interrupt() const;
    // SIGKILL to pelmox-scan alone, as the OOM killer ends it: its chromedriver and
    // Chromium are left to end by themselves.
    void kill_alone() const;
    // SIGKILL, as a crash would end it, and once it has ended, SIGKILL to the process
    // group of the chromedriver it had started, which would outlive it for a while.
    void kill_with_driver();
    // The process group of the chromedriver that it started, once that runs within `bound`.
    [[nodiscard]] std::optional<int> driver_group(std::chrono::milliseconds bound) const;

    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;
    [[nodiscard]] std::vector<std::string> out_lines() const;
    [[nodiscard]] bool printed_line(const std::string& line) const;
    // Waits until stdout has `line`; false when it has not within `bound`.
    [[nodiscard]] bool wait_for_line(const std::string& line, std::chrono::milliseconds bound) const;

private:
    TempDir folder_{"pelmox-scan-"};
    std::optional<ChildProcess> child_;
};

// What a run of pelmox-scan to its end left.
struct ScanRun {
    int status = -1;  // -1: it did not end within two minutes
    std::vector<std::string> out;
    std::string err;
};

// Runs pelmox-scan with `args` to its end (two minutes at most).
[[nodiscard]] ScanRun run_scan_to_end(const std::vector<std::string>& args, const ScanSetup& setup = {});

}  // namespace pelmox::test
