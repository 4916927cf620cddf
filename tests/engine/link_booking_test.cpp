// What a real page throws at the engine's link booking: the engine scans it through the
// stand-in driver, which hands over the page as served, and books every link as a
// visitor reaches it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "collecting_observer.h"
#include "engine/scan_engine.h"
#include "local_server.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace pelmox {
namespace {

TEST(LinkBooking, BooksMessyLinksAsAVisitorReachesThem)
{
    const test::DriverOnPath driver(FAKE_CHROMEDRIVER);
    test::LocalServer site;
    test::serve_page(site.server(), "/menu/today",
                     "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\">"
                     "<title>Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x93 Speisekarte</title>"
                     "<link rel=\"stylesheet\" href=\"/static/site.css?v=3\"></head><body>\n"
                     "<nav><a href=\"/docs/\n\t\tintro.html\">Einf\xC3\xBChrung</a>\n"  // a newline inside the value
                     "<a href=\" ../Speisekarte/K\xC3\xA4se Kuchen.html \">K\xC3\xA4se</a>\n"
                     "<a href=\"mailto:Jane Doe <jane@cafe.test>?subject=Tisch f\xC3\xBCr 2\">Mail</a>\n"
                     "<a href=\"https://WWW.cafe.test/\">www</a>\n"
                     "<img src=\"&#x2F;img/logo.svg#dark\" alt=\"Logo\"></nav>\n"
                     "<p>Unser Kaffee \xE2\x98\x95 kostet 3&nbsp;&euro;.</p><a href=\"#top\">nach oben</a>"
                     "</body></html>");
    site.start();
    const std::string base = site.base_url();
    const test::TempDir folder;
    test::CollectingObserver observer;
    ScanOptions options;
    options.report_path = folder.path() / "r.xlsx";
    ScanEngine engine(observer, [](const ScanFindings&, const std::filesystem::path&) {}, options);

    ASSERT_TRUE(engine.start_scan(base + "/menu/today"));
    engine.crawl(base + "/menu/today");

    // The page itself, then its links on this site in document order; the fragment of
    // the page's own address is the page again, and is not visited twice.
    std::vector<std::string> visited;
    for (const UrlResult& result : engine.state().results) visited.push_back(result.url);
    EXPECT_EQ(visited, (std::vector<std::string>{
                           base + "/menu/today",
                           base + "/static/site.css?v=3",
                           base + "/docs/intro.html",
                           base + "/Speisekarte/K%C3%A4se%20Kuchen.html",
                           base + "/img/logo.svg",
                       }));
    // In the order first found.
    EXPECT_EQ(std::vector<std::string>(engine.state().external.begin(), engine.state().external.end()),
              (std::vector<std::string>{
                  "mailto:Jane Doe <jane@cafe.test>?subject=Tisch f\xC3\xBCr 2",
                  "https://WWW.cafe.test",
              }));
    EXPECT_TRUE(engine.state().issues.empty()) << engine.state().issues.at(0).message;
}

}  // namespace
}  // namespace pelmox
