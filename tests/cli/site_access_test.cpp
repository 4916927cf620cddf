// pelmox-scan on a site behind a login, end to end with the real Chromium: the headers
// (from the environment and from a file) and the cookie file reach every request of the
// site, from the probe, robots.txt and the browser, and nothing of them reaches another
// host or port (external probes, a redirect away, a page's images and fetches); no
// secret shows in stdout, stderr, the workbook, the JSON, the JUnit file, the journal or
// --print-config, searched byte by byte. Bad headers and cookie files are refused with
// status 2 before anything starts.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "login_site.h"
#include "scan_process.h"
#include "schema_check.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string joined(const Lines& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

class LoginScan : public ::testing::Test {
protected:
    LoginScan()
    {
        test::write_file(in_workdir("cookies.txt"), site.cookie_file());
        test::write_file(in_workdir("headers.txt"), "# the token of the staging site\n" +
                                                        test::LoginSite::header_lines().at(1) + "\n");
    }

    [[nodiscard]] fs::path in_workdir(const std::string& name) const { return workdir.path() / name; }

    [[nodiscard]] test::ScanRun scan(const std::vector<std::string>& args, std::vector<std::string> env = {}) const
    {
        env.push_back(std::string("PELMOX_HEADER_AUTHORIZATION=") + test::kLoginPassword);
        return test::run_scan_to_end(args, {.env = env, .workdir = workdir.path()});
    }

    // Which secrets `text` holds, by name of the place it came from.
    static void expect_no_secret(const std::string& place, const std::string& text)
    {
        for (const std::string& secret : test::login_secrets())
            EXPECT_EQ(text.find(secret), std::string::npos) << place << " holds " << secret;
    }

    test::LoginSite site;
    test::TempDir workdir;
};

TEST_F(LoginScan, TheSecretsReachTheSiteAndShowNowhere)
{
    const test::ScanRun run = scan({"--no-progress", "--header", "@headers.txt", "--cookies", "cookies.txt",
                                    "--robots", "--check-external", "--found-on", "--journal", "scan.journal", "-o",
                                    "r.xlsx", "--json", "r.json", "--junit", "r.xml", site.site_url()});
    ASSERT_EQ(run.status, 0) << run.err << joined(run.out);

    const std::vector<std::pair<std::string, std::string>> reached{
        {"site", "/robots.txt"},     {"site", "/"},           {"site", "/pic.png"},   {"site", "/admin/panel"},
        {"site", "/away"},           {"other host", "/landed"}, {"other host", "/page"}, {"other port", "/page"},
        {"other host", "/img.png"}, {"other port", "/img.png"}};
    for (const auto& [server, path] : reached) EXPECT_TRUE(site.wait_for(server, path, {})) << server << " " << path;
    EXPECT_EQ(joined(site.faults()), "");

    const std::string access = "[ACCESS] " + site.site_url().substr(0, site.site_url().size() - 1) +
                               " gets the headers X-Login-Token, Authorization and 2 of the 4 cookies in cookies.txt "
                               "(1 for other hosts, 1 for https only) with each of its requests; no other host gets them";
    EXPECT_EQ(run.out.at(0), access);

    EXPECT_EQ(test::json_schema_errors(in_workdir("r.json")), "") << "with the masked headers among its options";
    expect_no_secret("stdout", joined(run.out));
    expect_no_secret("stderr", run.err);
    for (const char* file : {"r.json", "r.xml", "scan.journal", "scan.journal-wal"})
        expect_no_secret(file, test::file_text(in_workdir(file)));
    const nlohmann::json parts = test::read_package_parts(in_workdir("r.xlsx"));
    EXPECT_GE(parts.size(), 5u);
    for (const auto& [part, bytes] : parts.items()) expect_no_secret("r.xlsx: " + part, bytes.get<std::string>());

    const test::ScanRun printed =
        scan({"--header", "@headers.txt", "--header", "X-Extra: s3cr3t-too", "--cookies", "cookies.txt",
              "--print-config"});
    ASSERT_EQ(printed.status, 0) << printed.err;
    const std::string config = joined(printed.out);
    EXPECT_NE(config.find("header = [ '@headers.txt', 'X-Extra: ***', 'Authorization: ***' ]"), std::string::npos)
        << config;
    expect_no_secret("--print-config", config);
    EXPECT_EQ(config.find("s3cr3t-too"), std::string::npos);
}

// Each refusal: status 2, the reason on stderr without the value, no report, and not a
// request sent.
TEST_F(LoginScan, BadHeadersAndCookieFilesAreRefusedBeforeAnythingStarts)
{
    test::write_file(in_workdir("bad-cookies.txt"), "# exported\n127.0.0.1\tFALSE\t/\ts3cr3t\n");
    test::write_file(in_workdir("bad.toml"), "header = [\"X Bad: s3cr3t\"]\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string why;
    };
    const std::vector<Case> cases{
        {{"--header", "X-Login-Token s3cr3t"}, {}, "--header: a header is \"Name: value\", and this one has no ':'"},
        {{"--header", "Host: s3cr3t.test"}, {}, "--header: Host is set by HTTP itself"},
        {{"--header", "X-Token: s3cr3t\r\nX-Evil: 1"}, {}, "--header: the value of X-Token holds a line break"},
        {{}, {"PELMOX_HEADER_X_TOKEN=s3cr3t\nX-Evil: 1"}, "--header: the value of X-Token holds a line break"},
        {{"--header", "A: 1", "--header", "a: s3cr3t"}, {}, "--header: the header a is given twice"},
        {{"--header", "@missing.txt"}, {}, "the header file missing.txt cannot be read"},
        {{"--cookies", "bad-cookies.txt"}, {}, "bad-cookies.txt:2: a cookie line needs 7 fields"},
        {{"--cookies", "missing.txt"}, {}, "the cookie file missing.txt cannot be read"},
        {{"--config", "bad.toml"}, {}, "bad.toml:1: --header: the header name \"X Bad\" is not a token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> args = c.args;
        args.push_back(site.site_url());
        const test::ScanRun run = test::run_scan_to_end(args, {.env = c.env, .workdir = workdir.path()});
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_EQ((joined(run.out) + run.err).find("s3cr3t"), std::string::npos) << run.err;
    }
    EXPECT_EQ(test::folder_entries(workdir.path()),
              (std::vector<fs::path>{in_workdir("bad-cookies.txt"), in_workdir("bad.toml"), in_workdir("cookies.txt"),
                                     in_workdir("headers.txt")}));
    EXPECT_TRUE(site.requests().empty());
}

}  // namespace
}  // namespace pelmox
