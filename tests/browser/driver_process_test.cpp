// Locating chromedriver on a PATH text.

#include "browser/browser_session.h"
#include "browser/driver_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace pelmox {
namespace {

namespace fs = std::filesystem;

// Lays out the kinds of PATH entry the lookup has to tell apart: a chromedriver file without
// execute permission, two executable ones, and a directory of that name. Only the returned paths
// are compared, so the files' contents never matter.
class DriverLookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at once out of each other's tree; the
        // removal clears what an interrupted run with the same id left behind.
        root_ = fs::temp_directory_path() / ("pelmox-driver-lookup-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        for (const char* dir : {"plain", "runnable", "other", "folder/chromedriver"}) fs::create_directories(root_ / dir);
        std::ofstream(root_ / "plain" / "chromedriver") << "not runnable";
        std::ofstream(root_ / "runnable" / "chromedriver") << "#!/bin/sh\n";
        std::ofstream(root_ / "other" / "chromedriver") << "#!/bin/sh\n";
        // A file made by ofstream has no execute bit, so the one in plain stays unrunnable.
        fs::permissions(root_ / "runnable" / "chromedriver", fs::perms::owner_all);
        fs::permissions(root_ / "other" / "chromedriver", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string dir(const char* name) const { return (root_ / name).string(); }
    fs::path root_;
};

TEST_F(DriverLookup, TakesTheFirstRunnableOnPathElseUsrBin)
{
    const std::string usr_bin = "/usr/bin/chromedriver";
    const struct {
        std::string path_list;
        std::string expected;
    } cases[] = {
        {dir("runnable"), dir("runnable") + "/chromedriver"},
        {dir("plain") + ":" + dir("runnable") + ":" + dir("other"), dir("runnable") + "/chromedriver"},
        {dir("other") + ":" + dir("runnable"), dir("other") + "/chromedriver"},
        {dir("folder") + "::" + dir("runnable"), dir("runnable") + "/chromedriver"},
        {dir("plain"), usr_bin},
        {"", usr_bin},
        {"/nonexistent-dir", usr_bin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path_list);
        EXPECT_EQ(find_chromedriver(c.path_list.c_str()), c.expected);
    }
    // A null pointer, which getenv gives for an unset variable, cannot sit in the table because
    // its paths are std::string.
    EXPECT_EQ(find_chromedriver(nullptr), usr_bin);
}

}  // namespace
}  // namespace pelmox
