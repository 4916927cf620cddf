#pragma once
// pelmox-scan run as a user runs it from a shell: in a folder of its own, with its
// stdout and stderr kept in files there for the test to read.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmox::test {

class ScanProcess {
public:
    // Starts PELMOX_SCAN with `args`; the report goes to report.xlsx in its folder.
    explicit ScanProcess(const std::vector<std::string>& args);
    ScanProcess(const ScanProcess&) = delete;
    ScanProcess& operator=(const ScanProcess&) = delete;
    // Kills it if it still runs, and removes its folder.
    ~ScanProcess();

    // Its exit status once it has ended within `bound` (128 + the signal's number when a
    // signal ended it).
    [[nodiscard]] std::optional<int> wait_for_exit(std::chrono::milliseconds bound);
    // Ctrl+C, as a terminal sends it.
    void interrupt() const;

    [[nodiscard]] std::string out() const;
    [[nodiscard]] std::string err() const;
    [[nodiscard]] std::vector<std::string> out_lines() const;
    [[nodiscard]] bool printed_line(const std::string& line) const;
    [[nodiscard]] std::filesystem::path report() const { return dir_ / "report.xlsx"; }

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace pelmox::test
