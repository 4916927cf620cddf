// Pages that would spoil the pages after them, scanned through the engine with the real
// Chromium, with one browser and with several: whatever such a page does, it fails alone
// and every later page is visited with all its links.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "collecting_observer.h"
#include "engine/scan_engine.h"
#include "local_server.h"
#include "process_watch.h"
#include "report/spreadsheet_report.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using Json = nlohmann::json;

class HostilePagesTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        std::string start;
        for (const char* path : {"/dialogs", "/p1", "/p2", "/p3", "/p4", "/p5", "/p6"})
            start += std::string("<a href=\"") + path + "\">x</a>";
        page("/", start);
        // Each dialog dismissed, the next opens at once.
        page("/dialogs", "<script>for (;;) alert('again');</script><a href=\"/behind-the-dialogs\">x</a>");
        for (int i = 1; i <= 6; ++i) {
            const std::string n = std::to_string(i);
            page("/p" + n, "<a href=\"/p" + n + "/child\">child</a>");
            page("/p" + n + "/child", "<p>leaf</p>");
        }
        site.start();
    }

    void page(const std::string& path, const std::string& html) { test::serve_page(site.server(), path, html); }

    // The whole scan with the test's number of browsers; its report's URLs and Issues.
    void scan()
    {
        ScanOptions options;
        options.report_path = folder.path() / "report.xlsx";
        options.browsers = GetParam();
        ScanEngine engine(observer, write_workbook, options);
        ASSERT_TRUE(engine.start_scan(site.base_url() + "/"));
        engine.crawl(site.base_url() + "/");
        ASSERT_EQ(observer.ends.size(), 1u);
        ASSERT_EQ(observer.ends[0].outcome, ScanEnd::Outcome::report_saved) << observer.ends[0].error;
        const Json book = test::read_workbook(options.report_path);
        urls = test::sheet_values(book, "URLs");
        issues = test::sheet_values(book, "Issues");
    }

    [[nodiscard]] std::string url(const std::string& path) const { return site.base_url() + path; }

    [[nodiscard]] std::size_t lines_starting(const std::string& prefix) const
    {
        return static_cast<std::size_t>(std::count_if(observer.lines.begin(), observer.lines.end(),
                                                      [&](const std::string& line) { return line.starts_with(prefix); }));
    }

    test::LocalServer site;
    test::TempDir folder;
    test::CollectingObserver observer;
    Json urls, issues;
};

TEST_P(HostilePagesTest, APageThatOpensDialogsWithoutEndFailsAloneAndTheNextKeepTheirLinks)
{
    scan();

    Json expected = Json::array({Json::array({url(""), 200}), Json::array({url("/dialogs"), 200})});
    for (int i = 1; i <= 6; ++i) expected.push_back(Json::array({url("/p" + std::to_string(i)), 200}));
    for (int i = 1; i <= 6; ++i) expected.push_back(Json::array({url("/p" + std::to_string(i) + "/child"), 200}));
    EXPECT_EQ(urls, expected) << "every page after the dialogs is visited, and its link followed";
    ASSERT_EQ(issues.size(), 1u) << issues.dump();
    EXPECT_EQ(issues[0][0], url("/dialogs"));
    EXPECT_TRUE(issues[0][1].get<std::string>().starts_with("unexpected alert open: {Alert text : again}"))
        << issues[0][1];
    if (GetParam() == 1) {
        // The browser that met them replaced its session on its way to the next page.
        EXPECT_EQ(lines_starting("Dialogs kept opening (unexpected alert open: {Alert text : again}); "
                                 "starting a new browser session..."),
                  1u);
    }
    EXPECT_TRUE(test::running_drivers().empty());
}

INSTANTIATE_TEST_SUITE_P(Browsers, HostilePagesTest, ::testing::Values(1, 3),
                         [](const auto& info) { return std::to_string(info.param) + "Browsers"; });

}  // namespace
}  // namespace pelmox
