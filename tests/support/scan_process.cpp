/*
 * Runs the scanner as a child process whose output goes to files in a temporary folder, and lets a
 * test watch those files and end the child. Each read takes the file afresh, so while the child
 * runs a result is only what it has written so far. Ending the driver as well depends on order:
 * its process group is found through the scanner's pid, so that lookup comes before the kill.
 */
#include "scan_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "files.h"
#include "process_watch.h"
#include "wait_until.h"

namespace pelmox::test {
namespace {

// A file opened for the child to write, closed at the end of the scope: the child has
// its own copy by then.
class OutputFile {
public:
    // O_CLOEXEC keeps this descriptor itself from leaking into a started program.
    explicit OutputFile(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { ::close(fd_); }
    [[nodiscard]] int fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace

ScanProcess::ScanProcess(const std::vector<std::string>& args, const ScanSetup& setup)
{
    std::vector<std::string> argv{PELMOX_SCAN};
    argv.insert(argv.end(), args.begin(), args.end());
    const OutputFile out(folder() / "stdout");
    const OutputFile err(folder() / "stderr");
    const std::filesystem::path& workdir = setup.workdir.empty() ? folder() : setup.workdir;
    // Emplaced here and not in an initializer list, because the output files must be open first.
    // The "stderr" file is made even when stderr_fd is set, so err() then finds an empty file.
    child_.emplace(argv, setup.env, workdir.string(), out.fd(), setup.stderr_fd >= 0 ? setup.stderr_fd : err.fd());
}

ScanProcess::~ScanProcess()
{
    // A zero wait only asks whether the scan has ended; one that has is not signalled again.
    if (!child_->wait_for_exit(std::chrono::milliseconds(0))) kill_with_driver();
}

std::optional<int> ScanProcess::wait_for_exit(std::chrono::milliseconds bound) { return child_->wait_for_exit(bound); }

// A positive pid reaches that one process, so the driver gets no SIGINT from here.
void ScanProcess::interrupt() const { ::kill(pid(), SIGINT); }

void ScanProcess::kill_alone() const { ::kill(pid(), SIGKILL); }

void ScanProcess::kill_with_driver()
{
    // Looked up while pelmox-scan is still the driver's parent: a killed scanner's
    // driver is a child of init.
    const std::optional<int> group = driver_group_of(pid());
    kill_alone();
    (void)child_->wait_for_exit(std::chrono::seconds(10));
    // Without a group there is no driver to end. Otherwise the negative number addresses the whole
    // group: -4242 signals each process in group 4242.
    if (!group) return;
    ::kill(-*group, SIGKILL);
    (void)group_ends_within(*group, std::chrono::seconds(10));
}

std::optional<int> ScanProcess::driver_group(std::chrono::milliseconds bound) const
{
    std::optional<int> group;
    (void)wait_until([&] { return (group = driver_group_of(pid())).has_value(); }, bound);
    // The lambda stores each lookup in group as it polls, so this is the last one's result, still
    // empty after a timeout.
    return group;
}

std::string ScanProcess::out() const { return file_text(folder() / "stdout"); }

std::string ScanProcess::err() const { return file_text(folder() / "stderr"); }

std::vector<std::string> ScanProcess::out_lines() const
{
    std::vector<std::string> lines;
    std::istringstream text(out());
    // "a\nb" and "a\nb\n" both give two lines, and an empty file gives none.
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

bool ScanProcess::printed_line(const std::string& line) const
{
    const std::vector<std::string> lines = out_lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool ScanProcess::wait_for_line(const std::string& line, std::chrono::milliseconds bound) const
{
    return wait_until([&] { return printed_line(line); }, bound);
}

ScanRun run_scan_to_end(const std::vector<std::string>& args, const ScanSetup& setup)
{
    ScanProcess scan(args, setup);
    ScanRun run;
    // Read first, so that the output below is complete when the scan ended in time. After a
    // timeout the output is partial, and the destructor of scan kills what still runs.
    run.status = scan.wait_for_exit().value_or(-1);
    run.out = scan.out_lines();
    run.err = scan.err();
    return run;
}

}  // namespace pelmox::test
