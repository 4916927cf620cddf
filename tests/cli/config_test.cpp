// --config and --print-config of both programs, run as a user runs them: precedence of
// the command line, the environment and the file; files refused with their line; secrets
// masked; and every flag of each program through --print-config and back.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "local_server.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace pelmox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

class ConfigTest : public ::testing::Test {
protected:
    // `program` with `args` in the working folder, to its end.
    [[nodiscard]] ProgramRun run(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {}) const
    {
        const fs::path out = output_.path() / "out", err = output_.path() / "err";
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        // The test's own environment gives no endpoint unless `env` does.
        std::vector<std::string> full_env = env;
        full_env.insert(full_env.end(), {"PELMOX_WEBDRIVER_URL=", "QT_QPA_PLATFORM=offscreen"});
        ProgramRun result;
        {
            test::ChildProcess child(argv, full_env, workdir_.path().string(), out_fd, err_fd);
            result.status = child.wait_for_exit(60s).value_or(-1);
        }
        ::close(out_fd);
        ::close(err_fd);
        result.out = test::file_text(out);
        result.err = test::file_text(err);
        return result;
    }

    [[nodiscard]] fs::path config(const std::string& text, const std::string& name = "scan.toml") const
    {
        const fs::path file = workdir_.path() / name;
        std::ofstream(file) << text;
        return file;
    }

    // The lines of a printed config that set a flag, as key and value.
    [[nodiscard]] static std::map<std::string, std::string> settings(const std::string& printed)
    {
        std::map<std::string, std::string> set;
        const std::regex line(R"(^([a-z][a-z-]*) = (.*)$)", std::regex::multiline);
        for (std::sregex_iterator it(printed.begin(), printed.end(), line), end; it != end; ++it)
            set[(*it)[1]] = (*it)[2];
        return set;
    }

    const std::string scan_ = PELMOX_SCAN;
    const std::string window_ = SITE_CRAWLER;
    test::TempDir workdir_;
    test::TempDir output_;
};

TEST_F(ConfigTest, TheCommandLineWinsOverTheEnvironmentWhichWinsOverTheFile)
{
    const fs::path file = config("max-urls = 5\nwebdriver = 'http://file.test:4444/'\nuser-agent = \"Bot #1\"\n");
    const std::vector<std::string> env{"PELMOX_WEBDRIVER_URL=http://env.test:4444/"};
    for (const std::string& program : {scan_, window_}) {
        SCOPED_TRACE(program);
        const ProgramRun file_only = run(program, {"--config", file.string(), "--print-config"});
        ASSERT_EQ(file_only.status, 0) << file_only.err;
        EXPECT_EQ(settings(file_only.out), (std::map<std::string, std::string>{
                                               {"max-urls", "5"},
                                               {"webdriver", "'http://file.test:4444/'"},
                                               {"user-agent", "'Bot #1'"}}))
            << file_only.out;

        const ProgramRun with_env = run(program, {"--config", file.string(), "--print-config"}, env);
        EXPECT_EQ(settings(with_env.out)["webdriver"], "'http://env.test:4444/'");

        const ProgramRun with_flags = run(program, {"--config", file.string(), "--print-config", "--max-urls", "7",
                                             "--webdriver", "http://line.test:4444/"},
                                   env);
        EXPECT_EQ(settings(with_flags.out)["max-urls"], "7");
        EXPECT_EQ(settings(with_flags.out)["webdriver"], "'http://line.test:4444/'");
        EXPECT_EQ(settings(with_flags.out)["user-agent"], "'Bot #1'");
    }
}

TEST_F(ConfigTest, WhatAFlagNeedsMayComeFromAnySource)
{
    const fs::path file = config("webdriver = 'http://file.test:4444/'\n");
    const ProgramRun line_and_file = run(scan_, {"--config", file.string(), "--webdriver-wait", "30", "--print-config"});
    ASSERT_EQ(line_and_file.status, 0) << line_and_file.err;
    EXPECT_EQ(settings(line_and_file.out)["webdriver-wait"], "30");

    const ProgramRun alone = run(scan_, {"--webdriver-wait", "30", "--print-config"});
    EXPECT_EQ(alone.status, 2);
    EXPECT_NE(alone.err.find("--webdriver-wait requires --webdriver"), std::string::npos) << alone.err;
}

TEST_F(ConfigTest, ValuesArriveAsTomlWritesThem)
{
    // A regex's backslashes once, a "#" inside quotes kept, escapes applied.
    const fs::path file = config(R"(include = ['\d+/page', "a\\.b#c"]
user-agent = "Scan\u00e9r/1.0 # ours"
delay = 1
)");
    const ProgramRun printed = run(scan_, {"--config", file.string(), "--print-config"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const auto set = settings(printed.out);
    EXPECT_EQ(set.at("include"), R"([ '\d+/page', 'a\.b#c' ])");
    EXPECT_EQ(set.at("user-agent"), "'Scan\u00e9r/1.0 # ours'");
    EXPECT_EQ(set.at("delay"), "1.0") << "an integer is taken where a number is";
}

struct RefusedFile {
    friend void PrintTo(const RefusedFile& c, std::ostream* out) { *out << c.name; }
    const char* name;
    const char* text;
    const char* err_part;  // after "scan.toml:"
};

class RefusedConfig : public ConfigTest, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedConfig, WithItsLineAndStatusTwoBeforeAnythingStarts)
{
    const fs::path file = config(GetParam().text);
    test::LocalServer site;
    site.start();
    const ProgramRun refused = run(scan_, {"--config", file.string(), "-o", "r.xlsx", site.base_url()});
    EXPECT_EQ(refused.status, 2) << refused.err;
    EXPECT_NE(refused.err.find(file.string() + ":" + GetParam().err_part), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "") << "no browser is started";
    EXPECT_EQ(test::folder_entries(workdir_.path()), std::vector<fs::path>{file}) << "nothing is written";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedConfig,
    ::testing::Values(
        RefusedFile{"UnknownKey", "robots = true\n\nmax_depth = 2\n", "3: unknown key \"max_depth\" (did you mean max-depth?)"},
        RefusedFile{"ATable", "[scan]\nrobots = true\n", "1: unknown key \"scan\""},
        RefusedFile{"TextForANumber", "delay = \"1\"\n", "1: delay must be a number"},
        RefusedFile{"NumberForAFlag", "robots = 1\n", "1: robots must be true or false"},
        RefusedFile{"OneForMany", "# patterns\ninclude = 'a'\n", "2: include must be an array of strings"},
        RefusedFile{"FractionForAWholeNumber", "max-urls = 2.5\n", "1: max-urls must be a whole number"},
        RefusedFile{"BadValue", "robots = true\nmax-urls = 0\n", "2: --max-urls must be 1 or more"},
        RefusedFile{"PatternThatDoesNotCompile", "exclude = ['ok', '(']\n", "1: --exclude"},
        RefusedFile{"BadEndpoint", "\nwebdriver = 'ftp://grid.test/'\n", "2: "},
        RefusedFile{"NeedsAnother", "webdriver-wait = 30\n", "1: webdriver-wait needs --webdriver"},
        RefusedFile{"ReportInMissingFolder", "json = 'no/such/r.json'\n", "1: the --json report's folder does not exist"},
        RefusedFile{"NotToml", "robots = true\nmax-urls = = 3\n", "2: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigTest, AnUnreadableFileIsRefused)
{
    const ProgramRun refused = run(scan_, {"--config", "missing.toml", "http://127.0.0.1:1/"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("missing.toml"), std::string::npos) << refused.err;
}

TEST_F(ConfigTest, SecretsArePrintedMasked)
{
    const ProgramRun line = run(scan_, {"--print-config", "--webdriver", "http://scanner:s3cret@grid.test:4444/wd/hub"});
    EXPECT_EQ(settings(line.out)["webdriver"], "'http://***@grid.test:4444/wd/hub'");
    const ProgramRun env = run(window_, {"--print-config"}, {"PELMOX_WEBDRIVER_URL=http://scanner:s3cret@grid.test:4444/"});
    EXPECT_EQ(settings(env.out)["webdriver"], "'http://***@grid.test:4444/'");
    EXPECT_EQ(line.out.find("s3cret") + env.out.find("s3cret"), 2 * std::string::npos);
}

// --help of either program in a terminal of 80 columns: no line wider, the long
// descriptions wrapped under their column rather than cut or run off the edge.
TEST_F(ConfigTest, HelpOfBothProgramsFitsEightyColumns)
{
    for (const std::string& program : {scan_, window_}) {
        SCOPED_TRACE(program);
        const ProgramRun help = run(program, {"--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        ASSERT_NE(help.out.find("--journal"), std::string::npos) << help.out;
        std::istringstream lines(help.out);
        std::size_t count = 0;
        for (std::string line; std::getline(lines, line); ++count) {
            std::size_t columns = 0;  // code points: bytes that do not continue one
            for (const char c : line) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            EXPECT_LE(columns, 80u) << line;
        }
        EXPECT_GT(count, 40u) << "every flag with its description";
    }
}

// A value for every flag that the checks take, by the flag's long name: a flag added to
// either program fails this test until it gets one here, and then is round-tripped.
class EveryFlag : public ConfigTest {
protected:
    void SetUp() override
    {
        // A journal to resume and to report from, made by a real (tiny) scan.
        test::serve_page(site_.server(), "/", "home");
        site_.start();
        const test::DriverFolder driver(FAKE_CHROMEDRIVER);
        const ProgramRun made = run(scan_, {"--journal", "kept.journal", "-o", "kept.xlsx", site_.base_url()},
                             {"PATH=" + driver.path_variable()});
        ASSERT_EQ(made.status, 0) << made.err;
        // The files that --header @FILE and --cookies read before anything starts.
        (void)config("X-Token: abc\n", "headers.txt");
        (void)config("site.test\tFALSE\t/\tFALSE\t0\tsid\tabc\n", "cookies.txt");
    }

    // The flags that set something, as --print-config lists them.
    [[nodiscard]] std::vector<std::string> flags_of(const std::string& program) const
    {
        const ProgramRun printed = run(program, {"--print-config"});
        EXPECT_EQ(printed.status, 0) << printed.err;
        std::vector<std::string> names;
        const std::regex line(R"(^(?:# )?([a-z][a-z-]*) = )", std::regex::multiline);
        for (std::sregex_iterator it(printed.out.begin(), printed.out.end(), line), end; it != end; ++it)
            names.push_back((*it)[1]);
        return names;
    }

    // Prints the config of `args`, reads it back, and prints again: the same text.
    void round_trip(const std::string& program, const std::vector<std::string>& args, const std::string& flag)
    {
        SCOPED_TRACE(program + " --" + flag);
        std::vector<std::string> printing = args;
        printing.push_back("--print-config");
        const ProgramRun first = run(program, printing);
        ASSERT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(settings(first.out).count(flag), 1u) << first.out;
        const fs::path file = config(first.out, "printed.toml");
        const ProgramRun second = run(program, {"--config", file.string(), "--print-config"});
        ASSERT_EQ(second.status, 0) << second.err;
        EXPECT_EQ(second.out, first.out);
    }

    const std::map<std::string, std::vector<std::string>> samples_{
        {"output", {"--output", "out.xlsx"}},
        {"json", {"--json", "out.json"}},
        {"junit", {"--junit", "-"}},
        {"no-progress", {"--no-progress"}},
        {"webdriver", {"--webdriver", "http://grid.test:4444/wd/hub"}},
        {"webdriver-wait", {"--webdriver", "http://grid.test:4444/", "--webdriver-wait", "90"}},
        {"journal", {"--journal", "new.journal"}},
        {"resume", {"--resume", "kept.journal"}},
        {"found-on", {"--found-on"}},
        {"check-external", {"--check-external"}},
        {"check-resources", {"--check-resources"}},
        {"summary", {"--summary"}},
        {"check-anchors", {"--check-anchors"}},
        {"detect-soft-404", {"--detect-soft-404"}},
        {"delay", {"--delay", "0.25"}},
        {"robots", {"--robots"}},
        {"honor-retry-after", {"--honor-retry-after"}},
        {"polite", {"--polite"}},
        {"max-urls", {"--max-urls", "40"}},
        {"max-depth", {"--max-depth", "3"}},
        {"browsers", {"--browsers", "4"}},
        {"include", {"--include", R"(\d+#x)", "--include", "/docs/"}},
        {"exclude", {"--exclude", R"(\?print=)"}},
        {"header", {"--header", "Authorization: Basic dXNlcjpwdw==", "--header", "@headers.txt"}},
        {"cookies", {"--cookies", "cookies.txt"}},
        {"user-agent", {"--user-agent", "ExampleCheck/1.0 (+https://example.test/, \"quoted\")"}},
        {"report-from", {"--report-from", "kept.journal"}},
    };
    test::LocalServer site_;
};

TEST_F(EveryFlag, OfBothProgramsGoesThroughPrintConfigAndBack)
{
    for (const std::string& program : {scan_, window_}) {
        const std::vector<std::string> flags = flags_of(program);
        ASSERT_GE(flags.size(), 15u);
        for (const std::string& flag : flags) {
            const auto sample = samples_.find(flag);
            ASSERT_NE(sample, samples_.end()) << "no sample value for --" << flag << ": add one to this test";
            round_trip(program, sample->second, flag);
        }
    }
}

}  // namespace
}  // namespace pelmox
