#include "cli_process.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "process_watch.h"

namespace pelmox::test {
namespace {

std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file descriptor closed at the end of the scope.
struct OutputFile {
    explicit OutputFile(const std::filesystem::path& path)
        : fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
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
    const OutputFile err(streams_.path() / "err");
    child_.emplace(argv, env, cwd, out.fd, stderr_fd >= 0 ? stderr_fd : err.fd);
}

std::vector<std::string> CliProcess::out_lines() const
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(streams_.path() / "out"));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::string CliProcess::err_text() const { return read_file(streams_.path() / "err"); }

bool CliProcess::wait_for_line(const std::string& line, std::chrono::milliseconds bound) const
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    do {
        for (const std::string& seen : out_lines())
            if (seen == line) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::optional<int> CliProcess::driver_group(std::chrono::milliseconds bound) const
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    do {
        for (const ProcessInfo& process : all_processes())
            if (process.parent == pid() && process.name == "chromedriver") return process.group;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

CliRun run_cli(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& cwd)
{
    CliProcess cli(args, env, cwd);
    CliRun run;
    run.status = cli.wait_for_exit(std::chrono::minutes(2)).value_or(-1);
    run.out = cli.out_lines();
    run.err = cli.err_text();
    return run;
}

}  // namespace pelmox::test
