#pragma once
// What the tests know about the processes this test process started: the driver (a
// child of ours, leading its own process group) and every process in that group.
// Zombies count as gone: they run nothing, and this machine's init may never reap them.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace pelmox::test {

struct ProcessInfo {
    int pid = 0;
    int parent = 0;
    int group = 0;
    char state = '?';
    std::string name;
};

[[nodiscard]] std::vector<ProcessInfo> all_processes();
// Running (non-zombie) children of this process named chromedriver.
[[nodiscard]] std::vector<int> running_drivers();
// The process group of the running chromedriver that process `parent` started, if any.
[[nodiscard]] std::optional<int> driver_group_of(int parent);
// Running (non-zombie) processes whose process group is `group`.
[[nodiscard]] std::vector<ProcessInfo> running_in_group(int group);
// Waits up to `bound` for the group to have no running process; true when it has none.
[[nodiscard]] bool group_ends_within(int group, std::chrono::milliseconds bound);
// "pid name, pid name, ..." for failure messages.
[[nodiscard]] std::string describe(const std::vector<ProcessInfo>& processes);

}  // namespace pelmox::test
