#pragma once
// pelmox-scan run as a child process, its stdout and stderr kept in files that the
// test reads while it runs.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_dir.h"

namespace pelmox::test {

class CliProcess {
public:
    // Starts pelmox-scan with `args` in `cwd`, with `env` added to the environment; its
    // stderr goes to `stderr_fd` when given.
    CliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
               const std::string& cwd, int stderr_fd = -1);

    [[nodiscard]] pid_t pid() const { return child_->pid(); }
    [[nodiscard]] std::vector<std::string> out_lines() const;
    [[nodiscard]] std::string err_text() const;
    // Waits until stdout has `line`; false when it has not within `bound`.
    [[nodiscard]] bool wait_for_line(const std::string& line, std::chrono::milliseconds bound) const;
    // The process group of the chromedriver that pelmox-scan started, once it runs.
    [[nodiscard]] std::optional<int> driver_group(std::chrono::milliseconds bound) const;
    [[nodiscard]] std::optional<int> wait_for_exit(std::chrono::milliseconds bound)
    {
        return child_->wait_for_exit(bound);
    }

private:
    TempDir streams_;
    std::optional<ChildProcess> child_;
};

// Runs pelmox-scan to its end (at most two minutes) and gives its exit status.
struct CliRun {
    int status = -1;
    std::vector<std::string> out;
    std::string err;
};
[[nodiscard]] CliRun run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env,
                             const std::string& cwd);

}  // namespace pelmox::test
