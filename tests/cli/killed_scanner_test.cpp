// A scanner killed outright (SIGKILL, as the OOM killer does) leaves no chromedriver,
// no Chromium and no driver folder behind: the driver's watchdog ends them.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli_process.h"
#include "gate.h"
#include "local_server.h"
#include "process_watch.h"
#include "temp_dir.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

// The TMPDIR in the environment of process `pid`.
std::filesystem::path tmpdir_of(int pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string entry;
    while (std::getline(text, entry, '\0'))
        if (entry.starts_with("TMPDIR=")) return entry.substr(7);
    return {};
}

bool gone_within(const std::filesystem::path& folder, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::filesystem::exists(folder)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(KilledScanner, LeavesNoBrowserAndNoDriverFolder)
{
    test::Gate held;
    test::LocalServer site;
    site.server().Get("/", [&](const httplib::Request& request, httplib::Response& res) {
        if (request.method == "GET") held.pass();
        res.set_content("<a href=\"/next\">next</a>", "text/html");
    });
    site.start();
    test::TempDir workdir;

    test::CliProcess cli({"--no-progress", site.base_url()}, {}, workdir.path().string());
    const std::optional<int> group = cli.driver_group(30s);
    ASSERT_TRUE(group);
    ASSERT_TRUE(held.arrived_within(60s)) << "the browser is loading the page";
    const std::filesystem::path folder = tmpdir_of(*group);
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(std::filesystem::exists(folder));
    EXPECT_GT(test::running_in_group(*group).size(), 2u) << "the driver and its Chromium processes";

    ::kill(cli.pid(), SIGKILL);
    EXPECT_EQ(cli.wait_for_exit(5s), 128 + SIGKILL);
    EXPECT_TRUE(test::group_ends_within(*group, 5s)) << test::describe(test::running_in_group(*group));
    EXPECT_TRUE(gone_within(folder, 5s)) << folder;
    held.open();
}

}  // namespace
}  // namespace pelmox
