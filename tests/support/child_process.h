#pragma once
// Programs that a test starts: spawned from an argument vector with extra environment,
// reading nothing (stdin is /dev/null), ended and reaped on destruction.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelmox::test {

class ChildProcess {
public:
    // Starts `argv[0]` (looked up on PATH) in `cwd` with `env` added to this process's
    // environment; its output goes to /dev/null unless `stdout_fd` or `stderr_fd` is given.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 const std::string& cwd = {}, int stdout_fd = -1, int stderr_fd = -1);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    [[nodiscard]] pid_t pid() const { return pid_; }
    // The exit status once the process has ended within `bound`; nothing otherwise.
    // A process killed by a signal gives 128 + the signal's number.
    [[nodiscard]] std::optional<int> wait_for_exit(std::chrono::milliseconds bound);

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Runs a program to its end and gives its exit status.
int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

}  // namespace pelmox::test
