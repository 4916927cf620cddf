#pragma once
// posix_spawn's attribute and file-action objects, destroyed on every path, and the check
// of each step of setting them up.

#include <spawn.h>

#include <cstring>
#include <string>

#include "webdriver_error.h"

namespace pelmox {

// Throws WebDriverError naming the step when rc, a posix_spawn* result, is an error.
inline void check_spawn_step(int rc, const char* what)
{
    if (rc != 0) throw WebDriverError(std::string(what) + ": " + std::strerror(rc));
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
    posix_spawnattr_t* attr() { return &attr_; }
    posix_spawn_file_actions_t* actions() { return &actions_; }

private:
    posix_spawnattr_t attr_{};
    posix_spawn_file_actions_t actions_{};
};

}  // namespace pelmox
