/*
 * Finds processes by scanning /proc, so that tests can check which drivers and browsers still run.
 * Each query takes a fresh snapshot through all_processes() and filters it by parent, group, name
 * or state. Zombies are left out of the filtered results, because a killed process stays listed
 * until its parent reaps it.
 */
#include "process_watch.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "wait_until.h"

namespace pelmox::test {
namespace {

// /proc/PID/stat: "pid (name) state ppid pgrp ..."; the name may hold spaces and ")".
bool read_stat(const std::filesystem::path& file, ProcessInfo& info)
{
    std::ifstream in(file);
    std::string text;
    // A process can end between the directory listing and this read; the caller then skips it.
    if (!std::getline(in, text)) return false;
    const auto open = text.find('(');
    // Searching from the end copes with a name that holds a bracket: "42 (a) b) S 1 42" gives the
    // name "a) b".
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    info.pid = std::stoi(text.substr(0, open));
    info.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 1));
    return static_cast<bool>(rest >> info.state >> info.parent >> info.group);
}

}  // namespace

std::vector<ProcessInfo> all_processes()
{
    std::vector<ProcessInfo> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only the all-digit entries of /proc are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        ProcessInfo info;
        if (read_stat(entry.path() / "stat", info)) processes.push_back(info);
    }
    return processes;
}

std::vector<int> running_drivers()
{
    std::vector<int> drivers;
    const int self = static_cast<int>(::getpid());
    // The kernel cuts this name to 15 characters; "chromedriver" has 12, so it can be compared
    // whole.
    for (const ProcessInfo& process : all_processes())
        if (process.parent == self && process.state != 'Z' && process.name == "chromedriver")
            drivers.push_back(process.pid);
    return drivers;
}

std::optional<int> driver_group_of(int parent)
{
    for (const ProcessInfo& process : all_processes())
        if (process.parent == parent && process.state != 'Z' && process.name == "chromedriver")
            return process.group;
    return std::nullopt;
}

std::vector<ProcessInfo> running_in_group(int group)
{
    // Membership goes by group alone, so descendants count whoever their parent is now, as long as
    // they stayed in the group.
    std::vector<ProcessInfo> members;
    for (const ProcessInfo& process : all_processes())
        if (process.group == group && process.state != 'Z') members.push_back(process);
    return members;
}

bool group_ends_within(int group, std::chrono::milliseconds bound)
{
    // A group that never had a member also counts as ended.
    return wait_until([group] { return running_in_group(group).empty(); }, bound);
}

std::string describe(const std::vector<ProcessInfo>& processes)
{
    std::string text;
    for (const ProcessInfo& process : processes)
        text += (text.empty() ? "" : ", ") + std::to_string(process.pid) + " " + process.name;
    return text;
}

}  // namespace pelmox::test
