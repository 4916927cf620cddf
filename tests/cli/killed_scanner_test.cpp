// A scanner killed outright (SIGKILL, as the OOM killer does) leaves no chromedriver,
// no Chromium and no driver folder behind: the driver's watchdog ends them.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <sstream>

#include "files.h"
#include "gate.h"
#include "local_server.h"
#include "process_watch.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

// The TMPDIR in the environment of process `pid`.
std::filesystem::path tmpdir_of(int pid)
{
    std::istringstream text(test::file_text("/proc/" + std::to_string(pid) + "/environ"));
    std::string entry;
    while (std::getline(text, entry, '\0'))
        if (entry.starts_with("TMPDIR=")) return entry.substr(7);
    return {};
}

bool gone_within(const std::filesystem::path& folder, std::chrono::milliseconds bound)
{
    return test::wait_until([&] { return !std::filesystem::exists(folder); }, bound);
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
    const test::OpenOnExit open_at_end(held);
    test::TempDir workdir;

    test::ScanProcess cli({"--no-progress", site.base_url()}, {.workdir = workdir.path()});
    const std::optional<int> group = cli.driver_group(30s);
    ASSERT_TRUE(group);
    ASSERT_TRUE(held.arrived_within(60s)) << "the browser is loading the page";
    const std::filesystem::path folder = tmpdir_of(*group);
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(std::filesystem::exists(folder));
    EXPECT_GT(test::running_in_group(*group).size(), 2u) << "the driver and its Chromium processes";

    cli.kill_alone();
    EXPECT_EQ(cli.wait_for_exit(5s), 128 + SIGKILL);
    EXPECT_TRUE(test::group_ends_within(*group, 5s)) << test::describe(test::running_in_group(*group));
    EXPECT_TRUE(gone_within(folder, 5s)) << folder;
}

}  // namespace
}  // namespace pelmox
