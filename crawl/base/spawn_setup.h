#pragma once
// posix_spawn's attribute and file-action objects, destroyed on every path, and the check
// of each step of setting them up: for the helper processes the scanner starts (the
// browser's driver and its watchdog, a Grid session's keeper).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <system_error>

namespace pelmox {

// Throws std::system_error naming the step ("what: reason") when rc, a posix_spawn*
// result, is an error.
inline void check_spawn_step(int rc, const char* what)
{
    if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

class SpawnSetup {
public:
    SpawnSetup()
    {
        check_spawn_step(posix_spawnattr_init(&attr_), "posix_spawnattr_init");
        if (int rc = posix_spawn_file_actions_init(&actions_)) {
            posix_spawnattr_destroy(&attr_);
            check_spawn_step(rc, "posix_spawn_file_actions_init");
        }
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attr_);
    }
    // Standard input from `input`, or from /dev/null when it is -1; standard output and
    // error to /dev/null.
    void streams_to_null(int input = -1)
    {
        if (input >= 0)
            check_spawn_step(posix_spawn_file_actions_adddup2(&actions_, input, STDIN_FILENO),
                             "posix_spawn_file_actions_adddup2");
        else
            check_spawn_step(posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0),
                             "posix_spawn_file_actions_addopen");
        check_spawn_step(posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0),
                         "posix_spawn_file_actions_addopen");
        check_spawn_step(posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO),
                         "posix_spawn_file_actions_adddup2");
    }
    // Closes in the child every descriptor above standard error, after the streams are
    // set: a helper process holds nothing of the program's, whatever a library opened
    // without close-on-exec (a socket, a report being written).
    void close_other_descriptors()
    {
        check_spawn_step(posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1),
                         "posix_spawn_file_actions_addclosefrom_np");
    }
    // Sets `flags` along with a signal state of the child's own: nothing blocked, and the
    // signals that the parent may ignore or handle back at their defaults.
    void set_flags_with_default_signals(short flags)
    {
        check_spawn_step(posix_spawnattr_setflags(&attr_, flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
                         "posix_spawnattr_setflags");
        sigset_t none;
        sigemptyset(&none);
        check_spawn_step(posix_spawnattr_setsigmask(&attr_, &none), "posix_spawnattr_setsigmask");
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int signal_number : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal_number);
        check_spawn_step(posix_spawnattr_setsigdefault(&attr_, &defaults), "posix_spawnattr_setsigdefault");
    }
    posix_spawnattr_t* attr() { return &attr_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
};

}  // namespace pelmox
