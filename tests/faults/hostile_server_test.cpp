// Sites that misbehave, scanned with the real browser: each scan goes on past the bad
// address and ends normally, with its report, its counters matching what it found, and
// no browser left running.

#include <gtest/gtest.h>

#include "fault_fixture.h"
#include "local_server.h"
#include "packed_text.h"
#include "process_watch.h"
#include "raw_listener.h"

namespace pelmox {
namespace {

constexpr int kManyLinks = 100'000;
constexpr std::size_t kBigPageBytes = 20u << 20;

struct HostileCase {
    const char* name;
    // The start address's path on the test site; empty means the reset listener.
    const char* start_path;
    // The start address's status line tag, and the counters at the end.
    const char* status;
    const char* counters;
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.name; }

class HostileServerTest : public test::FaultFixture, public ::testing::WithParamInterface<HostileCase> {
protected:
    void SetUp() override
    {
        FaultFixture::SetUp();
        serve("/after", "<p>the scan went on</p>");
        site.server().Get("/loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/loop");
        });
        std::string big = "<html><body><pre>";
        big.append(kBigPageBytes, 'x');
        serve("/big", big + "</pre><a href=\"/after\">after</a></body></html>");
        std::string many = "<html><body>";
        for (int i = 0; i < kManyLinks; ++i)
            many += "<a href=\"http://other.test/" + std::to_string(i) + "\">" + std::to_string(i) + "</a>\n";
        serve("/many", many + "<a href=\"/after\">after</a></body></html>");
        std::string malformed = "<html><body>";
        for (int i = 0; i < 1000; ++i)
            malformed += "<a href=\"http://[::1/broken-" + std::to_string(i) + "\">x</a>"
                         "<a href=\"http://[zz]:1/" + std::to_string(i) + "\">y</a>";
        serve("/malformed", malformed + "<a href=\"/after\">never looked at</a></body></html>");
        serve("/bomb", test::deflate_bomb_page(std::size_t{128} << 20, "<a href=\"/after\">lost with its page</a>"));
        site.start();
    }

    void serve(const std::string& path, const std::string& html) { test::serve_page(site.server(), path, html); }

    test::LocalServer site;
    // Takes each request first, so that the reset answers it rather than racing it.
    test::RawListener resetter{[](test::RawConnection& connection) {
        (void)connection.read_request_head();
        connection.reset_on_close();
    }};
};

TEST_P(HostileServerTest, TheScanGoesOnAndEndsNormally)
{
    const HostileCase& c = GetParam();
    const std::string start = *c.start_path ? site.base_url() + c.start_path : resetter.base_url();

    run_scan(start, 120'000);

    const std::string crawl = crawl_text();
    EXPECT_EQ(crawl.rfind(std::string("[") + c.status + "] " + start + "\n", 0), 0u) << crawl.substr(0, 300);
    EXPECT_EQ(stats_text(), c.counters);
    for (const ScanIssue& issue : scanner.issues) {
        EXPECT_EQ(issue.url, start);
        EXPECT_NE(crawl.find("[ERROR] " + start + " \u2192 " + issue.message + "\n"), std::string::npos);
        // The browser saw the reset itself, not an orderly close.
        if (!*c.start_path) {
            EXPECT_NE(issue.message.find("ERR_CONNECTION_RESET"), std::string::npos) << issue.message;
        }
    }
    if (std::string(c.counters).find("URLs: 2") != std::string::npos) {
        EXPECT_NE(crawl.find("[200] " + site.base_url() + "/after\n"), std::string::npos);
    }
    expect_one_saved_report();
    EXPECT_FALSE(scanner.scanning);
    EXPECT_TRUE(test::running_drivers().empty());
    EXPECT_TRUE(left_in_temp().empty()) << ::testing::PrintToString(left_in_temp());
}

INSTANTIATE_TEST_SUITE_P(
    Sites, HostileServerTest,
    ::testing::Values(
        HostileCase{"ConnectionReset", "", "ERR", "URLs: 1 | External: 0 | Files: 0 | Issues: 1"},
        HostileCase{"RedirectLoop", "/loop", "ERR", "URLs: 1 | External: 0 | Files: 0 | Issues: 1"},
        HostileCase{"TwentyMegabytePage", "/big", "200", "URLs: 2 | External: 0 | Files: 0 | Issues: 0"},
        HostileCase{"HundredThousandLinks", "/many", "200",
                    "URLs: 2 | External: 100000 | Files: 0 | Issues: 0"},
        HostileCase{"OnlyMalformedLinks", "/malformed", "200",
                    "URLs: 1 | External: 0 | Files: 0 | Issues: 1"},
        HostileCase{"DeflateBombInPlaceOfItsSource", "/bomb", "200",
                    "URLs: 1 | External: 0 | Files: 0 | Issues: 1"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
