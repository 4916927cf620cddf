/*
 * Starts the scanner with its output sent to a numbered log file, and ends it together with the
 * browser driver it spawned. Killing first notes the driver's process group, then kills and waits
 * for the scanner, then kills the group. Destruction takes the same path if the child is still
 * running.
 */
#include "scan_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "process_watch.h"

namespace pelmox::test {

ScratchFolder::ScratchFolder(const char* prefix)
{
    // mkdtemp writes the chosen name over the six X's, so the pattern must be a mutable string.
    std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScanProcess::ScanProcess(const std::vector<std::string>& args, const std::filesystem::path& workdir,
                         const std::filesystem::path& tmpdir)
{
    // Counted across all instances, so a second run sharing tmpdir does not truncate the first
    // one's log.
    static int runs = 0;
    log_file_ = tmpdir / ("scan-log-" + std::to_string(++runs) + ".txt");
    const int fd = ::open(log_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot make " + log_file_.string());
    std::vector<std::string> argv{PELMOX_SCAN};
    argv.insert(argv.end(), args.begin(), args.end());
    try {
        child_.emplace(argv, std::vector<std::string>{"TMPDIR=" + tmpdir.string()}, workdir.string(), fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

ScanProcess::~ScanProcess()
{
    // A zero bound only asks whether the child has already ended.
    if (!child_->wait_for_exit(std::chrono::milliseconds(0))) kill_now();
}

std::optional<int> ScanProcess::wait(std::chrono::milliseconds bound) { return child_->wait_for_exit(bound); }

void ScanProcess::kill_now()
{
    // The group is looked up while the scanner is its parent; a killed scanner's driver
    // is a child of init.
    for (const ProcessInfo& p : all_processes())
        if (p.parent == child_->pid() && p.name == "chromedriver" && p.state != 'Z') driver_group_ = p.group;
    ::kill(child_->pid(), SIGKILL);
    (void)child_->wait_for_exit(std::chrono::seconds(10));
    end_driver_group();
}

void ScanProcess::end_driver_group()
{
    // Empty when no live driver was found; the negative pid below signals the whole group.
    if (!driver_group_) return;
    ::kill(-*driver_group_, SIGKILL);
    (void)group_ends_within(*driver_group_, std::chrono::seconds(10));
    driver_group_.reset();
}

std::vector<std::string> ScanProcess::log_lines() const
{
    std::vector<std::string> lines;
    std::ifstream in(log_file_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace pelmox::test
