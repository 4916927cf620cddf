/*
 * Spawns a program with its own environment, streams and directory, and keeps hold of its pid
 * until it has been reaped. The constructor does the spawning, wait_for_exit polls for the end and
 * stores the decoded status, and the destructor kills and reaps whatever has not ended by then.
 * The stored status is what tells them apart: once it is set, the pid is no longer used.
 * run_program joins these steps for callers who need only the status.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace pelmox::test {
namespace {

// Exit code 3 gives 3, and death by SIGKILL, number 9, gives 137. The second case may assume a
// signal because waitpid is not asked here to report stopped processes.
int decode(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& cwd, int stdout_fd, int stderr_fd)
{
    // The given variables replace any of the same name that this process has.
    const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment = env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        // With "PATH=/x" given, an inherited "PATH=/usr/bin" is left out, so the child finds one
        // value and not two.
        const bool replaced = std::any_of(env.begin(), env.end(),
                                          [&](const std::string& given) { return name_of(given) == name_of(entry); });
        if (!replaced) environment.push_back(entry);
    }
    std::vector<char*> env_ptrs;
    // The pointers are taken once the vector is complete, since growing it could move the strings
    // they point to.
    for (std::string& e : environment) env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (std::string& a : args) arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stderr_fd, STDERR_FILENO);
    else posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const int rc = posix_spawnp(&pid_, arg_ptrs[0], &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
    // Released before the check, so that the throw does not leak it. After a throw the destructor
    // does not run, and kill is never called with the initial pid of -1, which would signal every
    // process it may.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

ChildProcess::~ChildProcess()
{
    // A reaped pid may already belong to another process, which must not be killed.
    if (status_) return;
    kill(pid_, SIGKILL);
    int raw = 0;
    waitpid(pid_, &raw, 0);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!status_) {
        int raw = 0;
        // Gives 0 while the child still runs. The deadline is checked only afterwards, so even a
        // bound of zero looks once.
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            status_ = decode(raw);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

int run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env)
{
    ChildProcess child(argv, env);
    const std::optional<int> status = child.wait_for_exit(std::chrono::seconds(30));
    // No decoded status is negative, so -1 means the 30 seconds ran out; the child is then killed
    // as it leaves scope.
    return status.value_or(-1);
}

}  // namespace pelmox::test
