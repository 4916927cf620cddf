// A site behind a login scanned on a real Selenium Grid, with two browsers: each
// browser of the Grid sends the site's headers and cookies to the site's origin and to
// no other host or port, and no secret shows in the scan's output or in the Grid's own
// log, since the extension that the capabilities carry holds none.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files.h"
#include "gate.h"
#include "login_site.h"
#include "scan_process.h"
#include "selenium_grid.h"
#include "temp_dir.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(GridSiteAccess, EveryBrowserOfTheGridSendsThemToTheSiteOnly)
{
    test::GridSettings settings;
    settings.max_sessions = 2;
    test::SeleniumGrid grid(settings);
    test::LoginSite site;
    test::TempDir workdir;
    test::write_file(workdir.path() / "cookies.txt", site.cookie_file());

    const std::vector<std::string> headers = test::LoginSite::header_lines();
    const test::ScanRun run = test::run_scan_to_end(
        {"--no-progress", "--webdriver", grid.url(), "--browsers", "2", "--header", headers.at(0), "--header",
         headers.at(1), "--cookies", "cookies.txt", "-o", "r.xlsx", site.site_url()},
        {.workdir = workdir.path()});
    ASSERT_EQ(run.status, 0) << run.err << joined(run.out) << grid.log_tail();

    for (const auto& [server, path] : std::vector<std::pair<std::string, std::string>>{
             {"site", "/"}, {"site", "/pic.png"}, {"site", "/admin/panel"}, {"site", "/away"},
             {"other host", "/landed"}, {"other host", "/img.png"}, {"other port", "/img.png"}})
        EXPECT_TRUE(site.wait_for(server, path, 0s)) << server << " " << path;
    // Each browser starts only once its rules match the site.
    EXPECT_NE(joined(run.out).find("[BROWSERS] 2 of 2 running\n"), std::string::npos) << joined(run.out);
    EXPECT_EQ(joined(site.faults()), "");

    const std::string grid_log = grid.log_text();
    for (const std::string& secret : test::login_secrets()) {
        EXPECT_EQ((joined(run.out) + run.err).find(secret), std::string::npos) << secret;
        EXPECT_EQ(grid_log.find(secret), std::string::npos) << secret;
    }
}

// A session lost mid-scan (deleted by the Grid, as at its idle timeout) is replaced, and
// the new browser gets the rules too before it loads the page again.
TEST(GridSiteAccess, ARenewedSessionGetsThemAgain)
{
    test::SeleniumGrid grid;
    test::Gate gate;
    test::LoginSite site(&gate);
    const test::OpenOnExit open_gate(gate);
    test::TempDir workdir;
    test::write_file(workdir.path() / "cookies.txt", site.cookie_file());
    const std::vector<std::string> headers = test::LoginSite::header_lines();
    test::ScanProcess scan({"--no-progress", "--webdriver", grid.url(), "--header", headers.at(0), "--header",
                            headers.at(1), "--cookies", "cookies.txt", "-o", "r.xlsx", site.site_url()},
                           {.workdir = workdir.path()});

    ASSERT_TRUE(gate.arrived_within(120s)) << scan.out() << scan.err();
    const std::vector<std::string> sessions = grid.session_ids();
    ASSERT_EQ(sessions.size(), 1u);
    grid.delete_session(sessions[0]);
    gate.open();
    ASSERT_EQ(scan.wait_for_exit(180s), 0) << scan.out() << scan.err();

    EXPECT_NE(scan.out().find("Browser session lost ("), std::string::npos) << scan.out();
    EXPECT_NE(scan.out().find("[200] " + site.site_url("/admin/panel")), std::string::npos) << scan.out();
    EXPECT_EQ(joined(site.faults()), "");
}

}  // namespace
}  // namespace pelmox
