/*
 * Runs the scan program as a child process and lets tests read what it prints. Its output goes to
 * files in a folder of the object, not through pipes, so the child never blocks on a slow reader.
 * Each read opens the file anew and sees what has been written so far, which lets the waiting
 * functions poll a running child.
 */
#include "cli_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "files.h"
#include "process_watch.h"
#include "wait_until.h"

namespace pelmox::test {
namespace {

// A file descriptor closed at the end of the scope.
struct OutputFile {
    explicit OutputFile(const std::filesystem::path& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        // Throwing from the constructor skips the destructor, so an invalid descriptor is never
        // closed.
        if (fd < 0) throw std::runtime_error("cannot open " + path.string());
    }
    ~OutputFile() { ::close(fd); }
    int fd;
};

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& cwd, int stderr_fd)
{
    std::vector<std::string> argv{PELMOX_SCAN};
    argv.insert(argv.end(), args.begin(), args.end());
    const OutputFile out(streams_.path() / "out");
    // Created even when the caller passes its own descriptor; err_text then reads an empty file.
    const OutputFile err(streams_.path() / "err");
    child_.emplace(argv, env, cwd, out.fd, stderr_fd >= 0 ? stderr_fd : err.fd);
}

std::vector<std::string> CliProcess::out_lines() const
{
    std::vector<std::string> lines;
    std::istringstream text(file_text(streams_.path() / "out"));
    // A last line without a newline counts too: "a\nb" gives two lines.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::string CliProcess::err_text() const { return file_text(streams_.path() / "err"); }

bool CliProcess::wait_for_line(const std::string& line, std::chrono::milliseconds bound) const
{
    return wait_until([&] {
        const std::vector<std::string> lines = out_lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }, bound);
}

std::optional<int> CliProcess::driver_group(std::chrono::milliseconds bound) const
{
    std::optional<int> group;
    (void)wait_until([&] { return (group = driver_group_of(pid())).has_value(); }, bound);
    return group;
}

CliRun run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd)
{
    CliProcess cli(args, env, cwd);
    CliRun run;
    // A status of -1 means that the child had not ended after two minutes.
    run.status = cli.wait_for_exit(std::chrono::minutes(2)).value_or(-1);
    run.out = cli.out_lines();
    run.err = cli.err_text();
    return run;
}

}  // namespace pelmox::test
