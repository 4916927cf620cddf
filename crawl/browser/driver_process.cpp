#include "browser/driver_process.h"

#include "base/exit_cleanup.h"
#include "base/leftover_sweeper.h"
#include "base/spawn_setup.h"
#include "webdriver/webdriver_error.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace pelmox {
namespace {

// The watchdog: $1 is the driver's process group, $2 its TMPDIR. It ignores the
// terminal's signals and waits for the end of its standard input, a pipe whose write
// end only the scanner holds; then the group goes (once more after a second, for a
// browser process that was starting) and the folder with it.
constexpr const char* kWatchdogScript =
    "trap '' INT HUP TERM QUIT; "
    "while read -r _; do :; done; "
    "kill -s KILL -- \"-$1\" 2>/dev/null; sleep 1; kill -s KILL -- \"-$1\" 2>/dev/null; "
    "rm -rf -- \"$2\"";

std::string system_message(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

bool is_executable_file(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

void remove_folder(const std::filesystem::path& folder) noexcept
{
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A new, private folder for the driver's TMPDIR, made by the program's sweeper (which
// removes it too, should the watchdog be gone with the program); removed again unless
// released.
class TempFolder {
public:
    TempFolder()
    {
        try {
            swept_ = SweptPath::new_temporary_folder("pelmox-driver-");
        } catch (const std::system_error& e) {
            throw WebDriverError(std::string("cannot make a temporary folder for chromedriver: ") + e.what());
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { remove_folder(swept_.path()); }
    [[nodiscard]] const std::filesystem::path& path() const { return swept_.path(); }
    [[nodiscard]] SweptPath release() { return std::move(swept_); }

private:
    SweptPath swept_;
};

// This process's environment with TMPDIR replaced; the vector points into `storage`.
std::vector<char*> environment_with_tmpdir(const std::filesystem::path& folder, std::string& storage)
{
    std::vector<char*> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "TMPDIR=", 7) != 0) env.push_back(*entry);
    storage = "TMPDIR=" + folder.string();
    env.push_back(storage.data());
    env.push_back(nullptr);
    return env;
}

struct Watchdog {
    pid_t pid = -1;
    int pipe = -1;  // the write end
};

// Starts the watchdog of the driver group `group`, in a process group of its own so that
// the terminal's Ctrl+C does not reach it.
Watchdog spawn_watchdog(pid_t group, const std::filesystem::path& temp_dir)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw WebDriverError(system_message("cannot make the watchdog's pipe", errno));
    SpawnSetup setup;
    setup.streams_to_null(ends[0]);
    setup.close_other_descriptors();
    setup.set_flags_with_default_signals(POSIX_SPAWN_SETPGROUP);
    check_spawn_step(posix_spawnattr_setpgroup(setup.attr(), 0), "posix_spawnattr_setpgroup");

    std::string shell = "/bin/sh", option = "-c", script = kWatchdogScript, name = "pelmox-watchdog";
    std::string group_text = std::to_string(group), folder = temp_dir.string();
    std::vector<char*> argv{shell.data(), option.data(), script.data(), name.data(), group_text.data(), folder.data(),
                            nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, shell.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
    ::close(ends[0]);
    if (rc != 0) {
        ::close(ends[1]);
        throw WebDriverError(system_message("cannot start the driver's watchdog", rc));
    }
    return {pid, ends[1]};
}

// Ends a watchdog whose driver is being ended here: it is killed before it can act, and
// reaped.
void end_watchdog(pid_t pid, int pipe) noexcept
{
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (pipe >= 0) ::close(pipe);
}

}  // namespace

std::string find_chromedriver(const char* path_list)
{
    const std::string list = path_list ? path_list : "";
    std::size_t begin = 0;
    while (!list.empty() && begin <= list.size()) {
        std::size_t end = list.find(':', begin);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(begin, end - begin);
        if (dir.empty()) dir = ".";  // an empty entry means the current directory
        const std::string candidate = dir + "/chromedriver";
        if (is_executable_file(candidate)) return candidate;
        begin = end + 1;
    }
    const std::string fallback = "/usr/bin/chromedriver";
    if (is_executable_file(fallback)) return fallback;
    throw WebDriverError("chromedriver not found on PATH or in /usr/bin");
}

int free_loopback_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw WebDriverError(system_message("socket", errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) throw WebDriverError(system_message("no free loopback port", error));
    return ntohs(address.sin_port);
}

DriverProcess DriverProcess::spawn(const std::string& program, int port)
{
    SpawnSetup setup;
    setup.streams_to_null();
    setup.close_other_descriptors();
    // A group of its own (group id = the driver's pid); the signal state the calling
    // thread may have changed is not handed down.
    setup.set_flags_with_default_signals(POSIX_SPAWN_SETPGROUP);
    check_spawn_step(posix_spawnattr_setpgroup(setup.attr(), 0), "posix_spawnattr_setpgroup");

    std::string port_argument = "--port=" + std::to_string(port);
    std::vector<char*> argv{const_cast<char*>(program.c_str()), port_argument.data(), nullptr};
    TempFolder temp_dir;
    std::string tmpdir_entry;
    std::vector<char*> env = environment_with_tmpdir(temp_dir.path(), tmpdir_entry);

    // Spawned as its exit cleanup is registered, so that a program leaving meanwhile
    // either ends the new group or has refused to start it.
    pid_t pid = -1;
    Watchdog watchdog;
    ExitCleanup on_exit;
    try {
        on_exit = ExitCleanup::after([&]() -> ExitCleanup::Undo {
            const int rc = posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), env.data());
            if (rc != 0) throw WebDriverError(system_message("cannot start " + program, rc));
            try {
                watchdog = spawn_watchdog(pid, temp_dir.path());
            } catch (...) {
                ::kill(-pid, SIGKILL);
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                throw;
            }
            // The killed processes run no more code, so what they left can go at once.
            return [pid, watchdog_pid = watchdog.pid, folder = temp_dir.path()] {
                ::kill(watchdog_pid, SIGKILL);
                ::kill(-pid, SIGKILL);
                remove_folder(folder);
            };
        });
    } catch (const ExitInProgress&) {
        throw WebDriverError("the program is exiting; no browser is started");
    }
    const std::filesystem::path folder = temp_dir.path();
    return DriverProcess(pid, folder, temp_dir.release(), watchdog.pid, watchdog.pipe, std::move(on_exit));
}

DriverProcess::DriverProcess(DriverProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      temp_dir_(std::exchange(other.temp_dir_, {})),
      swept_dir_(std::move(other.swept_dir_)),
      watchdog_pid_(std::exchange(other.watchdog_pid_, -1)),
      watchdog_pipe_(std::exchange(other.watchdog_pipe_, -1)),
      on_exit_(std::move(other.on_exit_))
{
}

DriverProcess& DriverProcess::operator=(DriverProcess&& other) noexcept
{
    if (this != &other) {
        terminate();
        pid_ = std::exchange(other.pid_, -1);
        temp_dir_ = std::exchange(other.temp_dir_, {});
        swept_dir_ = std::move(other.swept_dir_);
        watchdog_pid_ = std::exchange(other.watchdog_pid_, -1);
        watchdog_pipe_ = std::exchange(other.watchdog_pipe_, -1);
        on_exit_ = std::move(other.on_exit_);
    }
    return *this;
}

DriverProcess::~DriverProcess() { terminate(); }

bool DriverProcess::has_exited() const
{
    if (pid_ <= 0) return true;
    siginfo_t info{};
    // WNOWAIT: the driver stays a zombie, which keeps its group id from being reused
    // while the registry still names it.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid_;
}

void DriverProcess::terminate() noexcept
{
    if (pid_ <= 0) return;
    // The watchdog goes first: the group id it knows is freed once the driver is reaped.
    end_watchdog(std::exchange(watchdog_pid_, -1), std::exchange(watchdog_pipe_, -1));
    ::kill(-pid_, SIGTERM);
    const auto grace_end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!has_exited() && std::chrono::steady_clock::now() < grace_end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(-pid_, SIGKILL);  // browser processes outliving the driver, or a stuck driver
    // Before the driver is reaped, after which its group id may be reused; the driver
    // itself stays a zombie until then, so an exit cleanup running meanwhile hits no one else.
    on_exit_.dismiss();
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    remove_folder(temp_dir_);
    temp_dir_.clear();
    swept_dir_.dismiss();
}

}  // namespace pelmox
