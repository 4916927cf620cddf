#include "base/leftover_sweeper.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/spawn_setup.h"

extern char** environ;

namespace pelmox {
namespace {

constexpr const char* kSweeperFlag = "--pelmox-leftover-sweeper";
constexpr const char* kProcessName = "pelmox-sweeper";  // at most 15 characters

// Each line between the two is a verb and a path in hexadecimal (a path may hold any
// byte but NUL): from the program "folder PATTERN" (answered "ok PATH" or "error ERRNO"),
// "watch PATH" and "forget PATH", which need no answer: what was sent before the program
// ended is read before the socket's end.
std::string hex(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

std::optional<std::string> unhex(std::string_view text)
{
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

bool send_all(int socket, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// One line from `socket`, read a byte at a time: the answers are short, and nothing
// after the line may be taken from the socket.
std::optional<std::string> read_line(int socket)
{
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(socket, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

// --- the sweeper ---

void handle(std::string_view line, std::set<std::string>& paths)
{
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return;
    const std::string_view verb = line.substr(0, space);
    const std::optional<std::string> path = unhex(line.substr(space + 1));
    if (!path || path->empty()) return;
    if (verb == "folder") {
        std::string made = *path;
        if (::mkdtemp(made.data()) == nullptr) {
            (void)send_all(STDIN_FILENO, "error " + std::to_string(errno) + "\n");
            return;
        }
        paths.insert(made);
        (void)send_all(STDIN_FILENO, "ok " + hex(made) + "\n");
    } else if (verb == "watch") {
        paths.insert(*path);
    } else if (verb == "forget") {
        paths.erase(*path);
    }
}

int sweep()
{
    // The process the program waits for leaves at once; its child sweeps.
    const pid_t child = ::fork();
    if (child != 0) return child > 0 ? 0 : 1;
    ::prctl(PR_SET_NAME, kProcessName);
    // Holds no folder in use (the scan's may be removed, or its disk unmounted).
    if (::chdir("/") != 0) return 1;
    ::signal(SIGPIPE, SIG_IGN);
    // Only the socket's end sets it off: a signal to the whole session must not.
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(signal_number, SIG_IGN);
    std::set<std::string> paths;
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            handle(std::string_view(pending).substr(0, end), paths);
    }
    for (const std::string& path : paths) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    return 0;
}

// --- the program's side ---

std::atomic<bool> sweeper_offered{false};

struct Sweeper {
    std::mutex mutex;
    int socket = -1;
    bool start_failed = false;
};

Sweeper& sweeper()
{
    static Sweeper instance;
    return instance;
}

// Starts the sweeper with its end of a new socket as its standard input; the
// program's end, or -1.
int start_sweeper() noexcept
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
    bool started = false;
    try {
        SpawnSetup setup;
        setup.streams_to_null(ends[1]);
        setup.close_other_descriptors();
        setup.set_flags_with_default_signals(POSIX_SPAWN_SETSID);
        std::string name = kProcessName, flag = kSweeperFlag;
        char* argv[] = {name.data(), flag.data(), nullptr};
        pid_t pid = -1;
        check_spawn_step(posix_spawn(&pid, "/proc/self/exe", setup.actions(), setup.attr(), argv, environ),
                         "cannot start the sweeper");
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        started = true;
    } catch (const std::exception&) {
        // No sweeper: the program makes its folders itself.
    }
    ::close(ends[1]);
    if (started) return ends[0];
    ::close(ends[0]);
    return -1;
}

// The socket to the sweeper, started when first needed; -1 when there is none. Under
// the sweeper's lock.
int socket_locked(Sweeper& state) noexcept
{
    if (state.socket < 0 && !state.start_failed && sweeper_offered) {
        state.socket = start_sweeper();
        state.start_failed = state.socket < 0;
    }
    return state.socket;
}

// The sweeper is gone (killed): what it knew is lost; the next path starts another.
void lost_locked(Sweeper& state) noexcept
{
    ::close(state.socket);
    state.socket = -1;
}

}  // namespace

std::optional<int> run_sweeper_if_asked(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kSweeperFlag) == 0) return sweep();
    sweeper_offered = true;
    return std::nullopt;
}

SweptPath SweptPath::new_temporary_folder(const std::string& prefix)
{
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = "/tmp";
    std::string pattern = std::filesystem::absolute(folder / (prefix + "XXXXXX")).string();
    {
        Sweeper& state = sweeper();
        std::lock_guard lock(state.mutex);
        if (const int socket = socket_locked(state); socket >= 0) {
            std::optional<std::string> answer;
            if (send_all(socket, "folder " + hex(pattern) + "\n")) answer = read_line(socket);
            if (answer && answer->starts_with("ok ")) {
                if (std::optional<std::string> made = unhex(std::string_view(*answer).substr(3)))
                    return SweptPath(std::move(*made));
            }
            if (answer && answer->starts_with("error ")) {
                const int number = std::atoi(answer->c_str() + 6);
                throw std::system_error(number, std::generic_category(), "cannot make a folder in " + folder.string());
            }
            lost_locked(state);
        }
    }
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "cannot make a folder in " + folder.string());
    return SweptPath(std::move(pattern));
}

SweptPath SweptPath::about_to_make(const std::filesystem::path& path)
{
    SweptPath swept(std::filesystem::absolute(path));
    Sweeper& state = sweeper();
    std::lock_guard lock(state.mutex);
    if (const int socket = socket_locked(state); socket >= 0) {
        if (!send_all(socket, "watch " + hex(swept.path_.string()) + "\n")) lost_locked(state);
    }
    return swept;
}

SweptPath::SweptPath(SweptPath&& other) noexcept : path_(std::exchange(other.path_, {})) {}

SweptPath& SweptPath::operator=(SweptPath&& other) noexcept
{
    if (this != &other) {
        dismiss();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void SweptPath::dismiss() noexcept
{
    if (path_.empty()) return;
    try {
        Sweeper& state = sweeper();
        std::lock_guard lock(state.mutex);
        if (state.socket >= 0 && !send_all(state.socket, "forget " + hex(path_.string()) + "\n")) lost_locked(state);
    } catch (...) {
        // The sweeper then removes what is gone already, or what the program still had.
    }
    path_.clear();
}

}  // namespace pelmox
