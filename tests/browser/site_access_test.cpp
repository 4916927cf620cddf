// The site's headers and cookies in the real Chromium: every request of the site's
// origin carries them (its pages, images and fetches), the browser's own cookies stay
// beside the file's, and nothing of them goes to another host or another port, by a
// page's images and fetches or by a redirect. Run as an unprivileged user: Chromium
// keeps its sandbox.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "browser/browser_session.h"
#include "credentials/site_access.h"
#include "files.h"
#include "login_site.h"
#include "page_load.h"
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

TEST(SiteAccessInTheBrowser, ReachesTheSiteOnlyWhateverItsPagesAsk)
{
    test::LoginSite site;
    test::TempDir folder;
    const auto cookies = folder.path() / "cookies.txt";
    test::write_file(cookies, site.cookie_file());
    const auto credentials = std::make_shared<const SiteCredentials>(
        read_site_access(test::LoginSite::header_lines(), cookies), site.site_url(), std::time(nullptr));

    BrowserSession session = BrowserSession::start({}, credentials);
    (void)test::load_page(session, site.site_url("/"));
    // The page's fetches go on after its load.
    for (const char* server : {"site", "other host", "other port"})
        EXPECT_TRUE(site.wait_for(server, "/api", 10s)) << server;
    (void)test::load_page(session, site.site_url("/admin/panel"));
    (void)test::load_page(session, site.site_url("/away"));
    session.close();

    for (const auto& [server, path] : std::vector<std::pair<std::string, std::string>>{
             {"site", "/"}, {"site", "/pic.png"}, {"site", "/admin/panel"}, {"site", "/away"},
             {"other host", "/img.png"}, {"other port", "/img.png"}, {"other host", "/landed"}})
        EXPECT_TRUE(site.wait_for(server, path, 0s)) << server << " " << path;
    EXPECT_EQ(joined(site.faults()), "");

    // The site's own cookie, set by its first page, goes beside the file's.
    bool own_kept = false;
    for (const test::CarriedRequest& request : site.requests())
        if (request.server == "site" && request.path == "/admin/panel") {
            const auto cookie = request.headers.find("Cookie");
            own_kept = cookie != request.headers.end() && cookie->second.find("own=from-the-site") != std::string::npos;
        }
    EXPECT_TRUE(own_kept);
}

}  // namespace
}  // namespace pelmox
