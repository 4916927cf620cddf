#include "grid/session_keeper.h"

#include "base/spawn_setup.h"
#include "grid/remote_session_keeper.h"
#include "webdriver/webdriver_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

extern char** environ;

namespace pelmox {
namespace {

constexpr const char* kKeeperFlag = "--pelmox-session-keeper";
constexpr const char* kKeeperName = "pelmox-session-keeper";
constexpr const char* kProcessName = "pelmox-keeper";  // at most 15 characters
// What the scanner sends after the session's line once it deleted the session itself.
constexpr std::string_view kReleased = "deleted\n";
// The node's driver takes the Delete only after the command in progress; a navigation
// holds it for up to the page-load timeout, 300 s unless a page sets it otherwise.
constexpr auto kDeleteBound = std::chrono::seconds(330);

std::atomic<bool> keepers_offered{false};

std::string read_to_end(int fd)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            return text;
    }
}

// The session's line: its endpoint's address, user, password and the session id, each in
// hexadecimal (any bytes may stand in a decoded password), separated by spaces.
std::string session_line(const WebDriverEndpoint& endpoint, const std::string& session_id)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string line;
    for (const std::string* field : {&endpoint.url, &endpoint.user, &endpoint.password, &session_id}) {
        if (!line.empty()) line += ' ';
        for (const char c : *field) {
            line += kDigits[static_cast<unsigned char>(c) >> 4];
            line += kDigits[static_cast<unsigned char>(c) & 0xF];
        }
    }
    return line + '\n';
}

// The fields of a session's line; nothing when it is not one.
std::optional<std::vector<std::string>> fields_of(std::string_view line)
{
    // The value of a lower-case hexadecimal digit, -1 for any other character.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            fields.emplace_back();
            continue;
        }
        const int high = digit(line[i]);
        const int low = i + 1 < line.size() ? digit(line[i + 1]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        fields.back() += static_cast<char>(high * 16 + low);
        ++i;
    }
    if (fields.size() != 4) return std::nullopt;
    return fields;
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

// The keeper's input: one line naming the session, then kReleased if the scanner
// deleted it, then the end.
int keep_session()
{
    // The process the scanner waits for leaves at once; its child keeps the session.
    const pid_t child = ::fork();
    if (child != 0) return child > 0 ? 0 : 1;
    ::prctl(PR_SET_NAME, kProcessName);
    // Holds no folder in use (the scan's may be removed, or its disk unmounted).
    if (::chdir("/") != 0) return 1;
    ::signal(SIGPIPE, SIG_IGN);
    const std::string input = read_to_end(STDIN_FILENO);
    const std::size_t line_end = input.find('\n');
    if (line_end == std::string::npos) return 0;  // the scanner went before naming it
    if (std::string_view(input).substr(line_end + 1) == kReleased) return 0;
    const auto fields = fields_of(std::string_view(input).substr(0, line_end));
    if (!fields) return 1;
    try {
        WebDriverClient client(WebDriverEndpoint{(*fields)[0], (*fields)[1], (*fields)[2]});
        client.attach_session((*fields)[3]);
        client.delete_session(kDeleteBound);
        return 0;
    } catch (const std::exception&) {
        return 1;  // gone already, or the endpoint with it
    }
}

// Starts the keeper with `keeper_end` as its standard input, in a session of its own so
// that no signal meant for the scanner's terminal reaches it, and waits for the process
// started, which leaves as soon as it has handed the work to its child.
void spawn_keeper(int keeper_end)
{
    SpawnSetup setup;
    setup.streams_to_null(keeper_end);
    setup.close_other_descriptors();
    setup.set_flags_with_default_signals(POSIX_SPAWN_SETSID);

    std::string name = kKeeperName, flag = kKeeperFlag;
    char* argv[] = {name.data(), flag.data(), nullptr};
    pid_t pid = -1;
    check_spawn_step(posix_spawn(&pid, "/proc/self/exe", setup.actions(), setup.attr(), argv, environ),
                     "cannot start a session keeper");
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::optional<int> run_session_keeper_if_asked(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], kKeeperFlag) == 0) return keep_session();
    keepers_offered = true;
    return std::nullopt;
}

RemoteSessionKeeper RemoteSessionKeeper::start(const WebDriverEndpoint& endpoint,
                                               const std::string& session_id) noexcept
{
    if (!keepers_offered) return {};
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return {};
    RemoteSessionKeeper keeper(ends[0]);
    bool started = false;
    try {
        spawn_keeper(ends[1]);
        started = true;
    } catch (const std::exception&) {
        // No keeper: a hurried exit tries the Delete itself.
    }
    ::close(ends[1]);
    if (started && send_all(keeper.socket_, session_line(endpoint, session_id))) return keeper;
    // A keeper that was not told the whole line leaves without acting.
    return {};
}

RemoteSessionKeeper::RemoteSessionKeeper(RemoteSessionKeeper&& other) noexcept
    : socket_(std::exchange(other.socket_, -1))
{
}

RemoteSessionKeeper& RemoteSessionKeeper::operator=(RemoteSessionKeeper&& other) noexcept
{
    if (this != &other) {
        if (socket_ >= 0) ::close(socket_);
        socket_ = std::exchange(other.socket_, -1);
    }
    return *this;
}

RemoteSessionKeeper::~RemoteSessionKeeper()
{
    if (socket_ >= 0) ::close(socket_);
}

void RemoteSessionKeeper::release() noexcept
{
    if (socket_ < 0) return;
    (void)send_all(socket_, kReleased);
    ::close(std::exchange(socket_, -1));
}

}  // namespace pelmox
