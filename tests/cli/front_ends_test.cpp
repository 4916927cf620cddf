// The window and pelmox-scan on the same site, with the real Chromium: the same log
// lines in the same order, and the same report.

#include <gtest/gtest.h>

#include "local_server.h"
#include "scan_fixture.h"
#include "scan_process.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using Lines = std::vector<std::string>;

class FrontEndsTest : public test::ScanFixture {
protected:
    void page(const std::string& path, const std::string& html, int status = 200)
    {
        test::serve_page(site.server(), path, html, status);
    }

    // The lines of one scan from the browser's start up to, not including, the report's
    // line (whose path differs).
    static Lines scan_lines(const Lines& all)
    {
        Lines lines;
        bool inside = false;
        for (const std::string& line : all) {
            if (line == "Initializing browser...") inside = true;
            if (line.starts_with("EXCEL SAVED")) break;
            if (inside) lines.push_back(line);
        }
        return lines;
    }

    test::LocalServer site;
};

TEST_F(FrontEndsTest, GiveTheSameLinesAndTheSameReport)
{
    page("/", R"(<a href="/a">a</a> <a href="/gone">gone</a> <a href="/moved">moved</a>
                 <a href="/guide.pdf">pdf</a> <a href="mailto:x@y.test">mail</a>
                 <script>document.body.insertAdjacentHTML('beforeend', '<a href="/late">late</a>')</script>)");
    page("/a", R"(<a href="/">home</a> <a href="http://[broken/x">broken</a> <a href="/never">never</a>)");
    page("/gone", "gone", 404);
    site.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/a"); });
    page("/guide.pdf", "not really a pdf");
    page("/late", R"(<img src="http://other.test/i.png">)");
    site.start();
    const std::string base = site.base_url();

    run_scan(base);
    const Lines window = scan_lines(log_lines());
    ASSERT_GT(window.size(), 6u);
    ASSERT_EQ(reports().size(), 1u);
    const std::filesystem::path window_report = reports()[0];

    test::TempDir cli_dir;
    const test::ScanRun cli = test::run_scan_to_end({"-o", "cli.xlsx", base}, {.workdir = cli_dir.path()});
    EXPECT_EQ(cli.status, 1) << cli.err;  // the 404 and the broken link's page
    EXPECT_EQ(scan_lines(cli.out), window);
    EXPECT_EQ(test::read_workbook(cli_dir.path() / "cli.xlsx"), test::read_workbook(window_report));
}

}  // namespace
}  // namespace pelmox
