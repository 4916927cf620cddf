// The site's headers from three places, name by name: the command line wins over the
// PELMOX_HEADER_* variables, and they over a config file; the variables' names as
// header names.

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "files.h"
#include "flags/config_flags.h"
#include "flags/header_flags.h"
#include "flags/scan_flags.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "types/scan_options.h"

namespace pelmox {
namespace {

using Lines = std::vector<std::string>;

// Each variable becomes one "Name: value" line, in the order of the array. The entry is split at
// its first '=', so "a=b=c" survives whole, and the name is recased with '_' turned into '-':
// X_API_KEY gives X-Api-Key, cookie gives Cookie. An empty value still yields a header, while a
// prefix in lower case doesn't count.
TEST(HeaderVariables, NameTheirHeader)
{
    // Laid out like the process's environ: the list has no length, so the closing nullptr is what
    // ends it.
    const char* environment[] = {"PATH=/bin",
                                 "PELMOX_HEADER_AUTHORIZATION=Basic dXNlcjpwdw==",
                                 "PELMOX_HEADER_X_API_KEY=a=b=c",
                                 "pelmox_header_lower=no",
                                 "PELMOX_HEADER_cookie=sid=1",
                                 "PELMOX_HEADER_X_EMPTY=",
                                 nullptr};
    EXPECT_EQ(environment_headers(environment),
              (Lines{"Authorization: Basic dXNlcjpwdw==", "X-Api-Key: a=b=c", "Cookie: sid=1", "X-Empty: "}));

    const char* nameless[] = {"PELMOX_HEADER_=x", nullptr};
    EXPECT_THROW((void)environment_headers(nameless), ConfigError);
}

TEST(HeaderVariables, JoinTheOthersNameByName)
{
    // Names compare without regard to case: x-line from the second list loses to X-Line, then
    // X-Env: 3 loses to X-Env: 2. An "@" entry has no name to compare and passes through in its
    // place.
    EXPECT_EQ(merged_headers({"X-Line: 1", "@more.txt"}, {"x-line: 2", "X-Env: 2"}, {"X-Env: 3", "X-File: 3"}),
              (Lines{"X-Line: 1", "@more.txt", "X-Env: 2", "X-File: 3"}));
    EXPECT_EQ(merged_headers({}, {}, {"X-File: 3", "@file.txt"}), (Lines{"X-File: 3", "@file.txt"}));
}

// Through the flags as both programs parse them.
class HeaderSources : public ::testing::Test {
protected:
    Lines parse(std::vector<std::string> args)
    {
        ScanOptions options;
        CLI::App app;
        add_scan_flags(app, options);
        ConfigFlags config(app);
        // CLI11 takes a vector of arguments last one first, so they are reversed before the parse.
        std::reverse(args.begin(), args.end());
        app.parse(args);
        // Applied after the parse, since what the command line gave decides what the file may
        // still set.
        config.apply([] {});
        return options.headers;
    }
    test::TempDir folder;
};

TEST_F(HeaderSources, TheCommandLineWinsOverTheEnvironmentWhichWinsOverTheFile)
{
    const auto file = folder.path() / "scan.toml";
    test::write_file(file, "header = ['X-File: file', 'X-Env: file', 'X-Line: file']\n");
    const test::ScopedEnv env("PELMOX_HEADER_X_ENV", "env");
    const test::ScopedEnv line_env("PELMOX_HEADER_X_LINE", "env");

    EXPECT_EQ(parse({"--config", file.string()}), (Lines{"X-Env: env", "X-Line: env", "X-File: file"}))
        << "the file's own headers stay where the environment names others";
    // The file's list is dropped whole, so X-File is gone too, although no other source names it.
    // X-Env then comes from its variable.
    EXPECT_EQ(parse({"--config", file.string(), "--header", "X-Line: line"}),
              (Lines{"X-Line: line", "X-Env: env"}))
        << "the command line's headers replace the file's";
    EXPECT_EQ(parse({"--header", "X-Line: line"}), (Lines{"X-Line: line", "X-Env: env"}));
}

}  // namespace
}  // namespace pelmox
