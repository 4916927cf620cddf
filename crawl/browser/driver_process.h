#pragma once
// The chromedriver process behind a browser session. It runs in a process group of its
// own, so that ending the group also ends every browser process it started, and every
// group still running is ended by the program's exit cleanup (base/exit_cleanup.h) when
// it leaves in the middle of a scan. Its TMPDIR is a folder of its own,
// removed when the group ends: the driver and the browser put their profile and other
// scratch folders there, and a killed group cannot remove them itself.
//
// A watchdog process beside the driver holds the read end of a pipe that only this
// process can write to. When this process dies by any means, SIGKILL included, the pipe
// closes, and the watchdog ends the driver's group and removes its TMPDIR.

#include <filesystem>
#include <string>

#include "base/exit_cleanup.h"
#include "base/leftover_sweeper.h"

namespace pelmox {

// The chromedriver to start: the first executable "chromedriver" in the directories of
// path_list (a PATH text; null or empty means none), else /usr/bin/chromedriver.
// Throws WebDriverError when there is none.
[[nodiscard]] std::string find_chromedriver(const char* path_list);

// A TCP port on 127.0.0.1 that was free a moment ago.
[[nodiscard]] int free_loopback_port();

class DriverProcess {
public:
    // Starts `program --port=N` with its standard streams on /dev/null, in a new process
    // group, with TMPDIR set to a new folder under the system's temporary folder, and its
    // watchdog. Throws WebDriverError, also once the program's exit cleanup has run.
    [[nodiscard]] static DriverProcess spawn(const std::string& program, int port);

    DriverProcess(DriverProcess&& other) noexcept;
    DriverProcess& operator=(DriverProcess&& other) noexcept;
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;
    ~DriverProcess();

    // Whether the driver has exited (it stays unreaped until terminate()).
    [[nodiscard]] bool has_exited() const;
    // SIGTERM to the group, a short grace for the driver, then SIGKILL to whatever is
    // left of the group, the driver reaped and its TMPDIR removed. Idempotent.
    void terminate() noexcept;

    [[nodiscard]] int pid() const { return pid_; }
    [[nodiscard]] int watchdog_pid() const { return watchdog_pid_; }
    [[nodiscard]] const std::filesystem::path& temp_dir() const { return temp_dir_; }

private:
    DriverProcess(int pid, std::filesystem::path temp_dir, SweptPath swept_dir, int watchdog_pid, int watchdog_pipe,
                  ExitCleanup on_exit)
        : pid_(pid), temp_dir_(std::move(temp_dir)), swept_dir_(std::move(swept_dir)), watchdog_pid_(watchdog_pid),
          watchdog_pipe_(watchdog_pipe), on_exit_(std::move(on_exit))
    {
    }
    int pid_ = -1;
    std::filesystem::path temp_dir_;
    SweptPath swept_dir_;  // the folder, known to the program's sweeper while it lives
    int watchdog_pid_ = -1;
    int watchdog_pipe_ = -1;  // the write end; closing it sets the watchdog off
    ExitCleanup on_exit_;     // ends the group and removes its TMPDIR if the program leaves first
};

}  // namespace pelmox
