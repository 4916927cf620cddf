// The options that shape a report, kept in the journal: a scan resumed with --resume
// alone goes on as it was begun and ends with the report of a scan never interrupted;
// such an option given again with another value is refused by name, while those that
// only pace the scan may change; a journal of the version that kept no options takes
// those of the command line, and keeps them from then on; and no secret is kept.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <SQLiteCpp/Database.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "flags/scan_flags.h"
#include "flags/secret_flags.h"
#include "journal_site.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "types/kept_options.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;
using Json = nlohmann::json;

constexpr int kExitBroken = 1;
constexpr int kExitUsage = 2;

// The flags of a scan that only pace it, or name its journal: not kept, free to change on
// resume. Every other flag that sets a scan option must be kept (types/kept_options.cpp),
// be named here, or hold a secret, which is never kept.
const std::set<std::string> kPaceOnly{"webdriver-wait", "browsers", "journal", "resume",
                                      "delay",          "honor-retry-after", "polite"};
// What logs in to the site: a file of secrets, given again at each run, like the headers.
const std::set<std::string> kAccess{"cookies"};

TEST(KeptOptions, EveryScanFlagIsKeptOrOnlyPacesAndNoKeptOneHoldsASecret)
{
    ScanOptions options;
    CLI::App app;
    add_scan_flags(app, options);
    std::set<std::string> kept_flags;
    for (const KeptOption& option : kept_options()) {
        for (const char* name : option.flags) {
            kept_flags.insert(name);
            CLI::Option* flag = app.get_option_no_throw(std::string("--") + name);
            ASSERT_NE(flag, nullptr) << "a kept option without its flag: --" << name;
            EXPECT_FALSE(secret_part(*flag).has_value()) << "--" << name << " holds a secret, which is never kept";
        }
    }
    for (CLI::Option* flag : app.get_options()) {
        const std::string name = flag->get_single_name();
        if (name == "help" || secret_part(*flag)) continue;
        EXPECT_TRUE(kept_flags.contains(name) || kPaceOnly.contains(name) || kAccess.contains(name))
            << "--" << name << " is neither kept (types/kept_options.cpp) nor known to only pace the scan";
    }
}

TEST(KeptOptions, EachComesBackAsItWasKept)
{
    ScanOptions begun;
    begun.found_on = begun.check_external = begun.check_resources = begun.summary = begun.check_anchors =
        begun.detect_soft_404 = true;
    begun.polite = true;  // robots.txt is kept, the pace is not
    begun.max_urls = 40;
    begun.max_depth = 3;
    begun.include = {"/docs/", R"(\d+#x)"};
    begun.exclude = {"a'b"};
    begun.user_agent = "ExampleCheck/1.0 (+https://example.test/)";
    const KeptOptions kept = kept_values(begun);
    EXPECT_EQ(kept.size(), kept_options().size()) << "none of these is at its default";

    ScanOptions resumed;
    for (const KeptOption& option : kept_options()) adopt_kept_value(option, resumed, kept_value(kept, option));
    EXPECT_EQ(first_difference(kept, resumed), nullptr);
    EXPECT_TRUE(resumed.robots);
    EXPECT_FALSE(resumed.polite);
    EXPECT_EQ(resumed.include, begun.include);
    EXPECT_EQ(resumed.max_depth, begun.max_depth);
    EXPECT_EQ(resumed.user_agent, begun.user_agent);

    // At their defaults nothing is kept, and nothing kept means the defaults.
    EXPECT_TRUE(kept_values(ScanOptions{}).empty());
    for (const KeptOption& option : kept_options()) adopt_kept_value(option, resumed, {});
    EXPECT_TRUE(kept_values(resumed).empty());

    // A damaged value is refused by the option's name.
    const auto max_urls = std::find_if(kept_options().begin(), kept_options().end(),
                                       [](const KeptOption& option) { return option.name == std::string("max-urls"); });
    ASSERT_NE(max_urls, kept_options().end());
    EXPECT_THROW(adopt_kept_value(*max_urls, resumed, {"forty"}), OptionsError);
}

// The report with the Summary's times left out: they are those of each run.
Json without_times(Json book)
{
    for (Json& sheet : book)
        if (sheet["name"] == "Summary")
            for (std::size_t row = 1; row <= 4 && row < sheet["rows"].size(); ++row) sheet["rows"][row] = nullptr;
    return book;
}

bool has_line(const Args& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class KeptOptionsScan : public ::testing::Test {
protected:
    [[nodiscard]] test::ScanRun run(const Args& args) const { return test::run_scan_to_end(args, setup()); }
    // The window program with `args`, which it refuses before any window shows, so with
    // no display: its status and stderr.
    [[nodiscard]] test::ScanRun run_window(const Args& args) const
    {
        const std::filesystem::path err = temp.path() / "window-stderr";
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        Args argv{SITE_CRAWLER};
        argv.insert(argv.end(), args.begin(), args.end());
        test::ScanRun result;
        {
            test::ChildProcess window(argv,
                                      {"TMPDIR=" + temp.path().string(), "DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
                                      work.path().string(), -1, err_fd);
            result.status = window.wait_for_exit(60s).value_or(-1);
        }
        ::close(err_fd);
        result.err = test::file_text(err);
        return result;
    }
    [[nodiscard]] test::ScanSetup setup() const
    {
        return {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()};
    }
    [[nodiscard]] std::string at(const char* name) const { return (work.path() / name).string(); }
    [[nodiscard]] std::string journal_bytes() const { return test::file_text(at("scan.journal")); }

    test::TempDir work{"pelmox-kept-"};
    test::TempDir temp{"pelmox-kept-tmp-"};
};

TEST_F(KeptOptionsScan, ResumedAloneItGoesOnAsItWasBegun)
{
    test::JournalSite site;
    const Args begun{"--found-on", "--check-external", "--summary", "--robots", "--max-depth", "4", "--exclude", "report"};
    Args whole{site.start_url(), "-o", at("whole.xlsx")};
    whole.insert(whole.end(), begun.begin(), begun.end());
    ASSERT_EQ(run(whole).status, kExitBroken);
    const Json expected = without_times(test::read_workbook(at("whole.xlsx")));

    {
        Args args{site.start_url(), "--journal", at("scan.journal"), "-o", at("resumed.xlsx")};
        args.insert(args.end(), begun.begin(), begun.end());
        site.hold(test::JournalSite::Hold::page_load);
        test::ScanProcess scan(args, setup());
        ASSERT_TRUE(site.wait_until_holding(60s)) << "the scan never reached the held page";
        scan.kill_with_driver();
        site.release();
        site.hold(test::JournalSite::Hold::nothing);
    }

    const test::ScanRun resumed = run({"--resume", at("scan.journal"), "-o", at("resumed.xlsx")});
    ASSERT_EQ(resumed.status, kExitBroken) << resumed.err;
    EXPECT_TRUE(std::any_of(resumed.out.begin(), resumed.out.end(),
                            [](const std::string& line) { return line.starts_with("[ROBOTS] "); }))
        << "robots.txt is read again";
    EXPECT_EQ(without_times(test::read_workbook(at("resumed.xlsx"))), expected);

    // Its report, written from the journal alone, has the sheets its options gave.
    ASSERT_EQ(run({"--report-from", at("scan.journal"), "-o", at("from.xlsx")}).status, kExitBroken);
    EXPECT_EQ(without_times(test::read_workbook(at("from.xlsx"))), expected);
}

struct GivenAgain {
    const char* name;
    Args args;         // after --resume JOURNAL -o again.xlsx
    const char* flag;  // named in the refusal
    bool window = false;
};

TEST_F(KeptOptionsScan, AnOptionGivenAgainWithAnotherValueIsRefusedByNameAndThePaceMayChange)
{
    test::JournalSite site;
    ASSERT_EQ(run({site.start_url(), "--journal", at("scan.journal"), "-o", at("first.xlsx"), "--exclude", "report",
                   "--max-urls", "6", "--found-on"})
                  .status,
              kExitBroken);
    const std::string before = journal_bytes();
    const std::vector<GivenAgain> refused{
        {"AnotherExclude", {"--exclude", "held"}, "--exclude"},
        {"OneMoreExclude", {"--exclude", "report", "--exclude", "held"}, "--exclude"},
        {"AnInclude", {"--include", "a"}, "--include"},
        {"AnotherLimit", {"--max-urls", "7"}, "--max-urls"},
        {"ADepthItWasBegunWithout", {"--max-depth", "2"}, "--max-depth"},
        {"RobotsThroughPolite", {"--polite"}, "--polite"},
        {"AnotherUserAgent", {"--user-agent", "Other/2.0"}, "--user-agent"},
        {"ExternalChecks", {"--check-external"}, "--check-external"},
        {"TheWindowToo", {"--exclude", "held"}, "--exclude", true},
    };
    for (const GivenAgain& c : refused) {
        SCOPED_TRACE(c.name);
        Args args{"--resume", at("scan.journal")};
        if (!c.window) args.insert(args.end(), {"-o", at("again.xlsx")});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const test::ScanRun refusal = c.window ? run_window(args) : run(args);
        EXPECT_EQ(refusal.status, kExitUsage) << refusal.err;
        EXPECT_NE(refusal.err.find(std::string(c.flag) + " cannot change when a scan is resumed: the scan kept in " +
                                   at("scan.journal") + " was begun "),
                  std::string::npos)
            << refusal.err;
        EXPECT_EQ(journal_bytes(), before) << "nothing changed on disk";
        EXPECT_FALSE(std::filesystem::exists(at("again.xlsx")));
    }

    // The same values again, and another pace: accepted.
    const test::ScanRun paced = run({"--resume", at("scan.journal"), "-o", at("again.xlsx"), "--exclude", "report",
                                     "--found-on", "--delay", "0.01", "--honor-retry-after", "--browsers", "2"});
    ASSERT_EQ(paced.status, kExitBroken) << paced.err;
    EXPECT_EQ(test::read_workbook(at("again.xlsx")), test::read_workbook(at("first.xlsx")));
}

// A journal of the version before options were kept: resumed, it takes those of the
// command line, says so, and keeps them from then on.
TEST_F(KeptOptionsScan, AJournalThatKeptNoOptionsTakesThoseOfTheCommandLineAndKeepsThem)
{
    test::JournalSite site;
    {
        site.hold(test::JournalSite::Hold::page_load);
        test::ScanProcess scan({site.start_url(), "--journal", at("scan.journal"), "--exclude", "report"}, setup());
        ASSERT_TRUE(site.wait_until_holding(60s)) << "the scan never reached the held page";
        scan.kill_with_driver();
        site.release();
        site.hold(test::JournalSite::Hold::nothing);
    }
    {
        SQLite::Database db(at("scan.journal"), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE kept_option; DROP TABLE page_resource; DROP TABLE anchor_page; DROP TABLE page_name;"
                "DROP TABLE anchor_link; DROP TABLE soft_404; DROP TABLE soft_404_probe; PRAGMA user_version = 2");
    }

    const test::ScanRun resumed = run({"--resume", at("scan.journal"), "-o", at("r.xlsx"), "--exclude", "/e$"});
    ASSERT_EQ(resumed.status, kExitBroken) << resumed.err;
    EXPECT_TRUE(has_line(resumed.out, "The journal " + at("scan.journal") +
                                          " keeps no options of its scan: those of the command line apply, and are "
                                          "kept from now on"))
        << resumed.err;
    // /e is first linked from a page visited after the resume.
    EXPECT_TRUE(has_line(resumed.out, "[SKIP] " + site.url("/e") + " \u2192 excluded")) << "the command line's scope";

    const test::ScanRun again = run({"--resume", at("scan.journal"), "-o", at("r.xlsx"), "--exclude", "report"});
    EXPECT_EQ(again.status, kExitUsage);
    EXPECT_NE(again.err.find("--exclude cannot change when a scan is resumed"), std::string::npos) << again.err;
}

// No secret reaches the journal: the endpoint's password is never kept.
TEST_F(KeptOptionsScan, NoSecretIsKept)
{
    test::JournalSite site;
    const test::ScanRun failed = run({site.start_url(), "--journal", at("scan.journal"), "-o", at("r.xlsx"),
                                      "--webdriver", "http://scanner:Sesame7731@127.0.0.1:9/", "--webdriver-wait", "1"});
    EXPECT_EQ(failed.status, 3) << failed.err;
    ASSERT_TRUE(std::filesystem::exists(at("scan.journal")));
    for (const char* suffix : {"", "-wal"}) {
        const std::filesystem::path file = at("scan.journal") + std::string(suffix);
        if (!std::filesystem::exists(file)) continue;
        EXPECT_EQ(test::file_text(file).find("Sesame7731"), std::string::npos) << file;
    }
}

}  // namespace
}  // namespace pelmox
