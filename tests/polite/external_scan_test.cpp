// External links checked in whole scans: each http(s) one probed once however often it
// is linked, at most one request per second to any one host, the status in the log, in
// the External sheet's column B and, when broken, in "Found on"; Stop ends the probes
// and a resumed scan probes only what was left. Two loopback hosts stand for other
// sites, one answering 200 and one 404, and a third address refuses connections.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "polite_fixture.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::Clock;
using test::Json;
using test::Lines;

// Another site on its own loopback address, logging its requests' targets and times.
class OtherSite {
public:
    explicit OtherSite(const std::string& host) : server_(host)
    {
        server_.server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(mutex_);
            seen_.push_back({request.method + " " + request.path, Clock::now()});
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }
    void page(const std::string& path) { test::serve_page(server_.server(), path, "fine"); }
    void redirect(const std::string& path, const std::string& to)
    {
        server_.server().Get(path, [to](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(to, 301);
        });
    }
    void start() { server_.start(); }
    [[nodiscard]] std::string url(const std::string& path) const { return server_.base_url() + path; }

    struct Seen {
        std::string request;  // method and path
        Clock::time_point at;
    };
    [[nodiscard]] std::vector<Seen> seen() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    [[nodiscard]] Lines requests() const
    {
        Lines lines;
        for (const Seen& s : seen()) lines.push_back(s.request);
        return lines;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    test::LocalServer server_;
};

// Nothing listens on this port of this loopback address: the connection is refused.
const std::string kRefused = "http://127.0.0.4:1/nobody";

class ExternalScan : public test::PoliteScanTest {
protected:
    ExternalScan()
    {
        for (const char* path : {"/one", "/two", "/three", "/four", "/five"}) fine.page(path);
        fine.start();
        gone.start();  // no pages: every path is 404
    }

    // The External sheet's rows: URL, and the status when there is one.
    [[nodiscard]] Json external_rows() const { return test::sheet_values(test::read_workbook(report), "External"); }

    OtherSite fine{"127.0.0.2"};
    OtherSite gone{"127.0.0.3"};
};

TEST_F(ExternalScan, ProbesEachLinkOnceAtOneRequestPerSecondPerHost)
{
    // The same link from three pages; mailto: is never probed.
    page("/", "<a href='" + fine.url("/one") + "'>1</a> <a href='" + gone.url("/missing") + "'>m</a> <a href='" +
                  kRefused + "'>r</a> <a href='mailto:someone@example.com'>mail</a> <a href='/a'>a</a>");
    page("/a", "<a href='" + fine.url("/one") + "'>1</a> <a href='" + fine.url("/two") + "'>2</a> <a href='/b'>b</a>");
    page("/b", "<a href='" + fine.url("/one") + "'>1</a> <a href='" + fine.url("/three") + "'>3</a> " +
                   "<a href='" + gone.url("/missing") + "'>m</a>");
    start_site();
    ScanOptions options;
    options.check_external = true;
    options.found_on = true;
    options.summary = true;

    scan(options);

    EXPECT_EQ(fine.requests(), (Lines{"HEAD /one", "HEAD /two", "HEAD /three"}));
    EXPECT_EQ(gone.requests(), (Lines{"HEAD /missing"}));
    const auto fine_seen = fine.seen();
    for (std::size_t i = 1; i < fine_seen.size(); ++i)
        EXPECT_GE(fine_seen[i].at - fine_seen[i - 1].at, 1s) << fine_seen[i].request;

    const Lines ext = lines_starting("[EXT ");
    EXPECT_EQ(ext.size(), 5u);
    for (const std::string& line : {"[EXT 200] " + fine.url("/one"), "[EXT 404] " + gone.url("/missing"),
                                    "[EXT ERR] " + kRefused, "[EXT 200] " + fine.url("/three")})
        EXPECT_NE(std::find(ext.begin(), ext.end(), line), ext.end()) << line;

    // Read back: column B a number, "ERR", or empty where nothing was probed.
    EXPECT_EQ(external_rows(), (Json{{fine.url("/one"), 200},
                                     {gone.url("/missing"), 404},
                                     {kRefused, "ERR"},
                                     {"mailto:someone@example.com"},
                                     {fine.url("/two"), 200},
                                     {fine.url("/three"), 200}}));
    const auto rows = test::sheet_rows(test::read_workbook(report), "External");
    EXPECT_EQ(rows[0][1][0], "n") << "a status is a number in its cell";

    ASSERT_TRUE(observer.end());
    EXPECT_FALSE(observer.end()->stopped);
    EXPECT_EQ(observer.end()->broken, 0u);
    EXPECT_EQ(observer.end()->broken_external, 2u);
    EXPECT_EQ(test::sheet_values(test::read_workbook(report), "Found on"),
              (Json{{gone.url("/missing"), 404, base}, {gone.url("/missing"), 404, base + "/b"}, {kRefused, "ERR", base}}));

    // The Summary, last, counts the same: three URLs of 200; of the probed external links
    // three 200, one 404, one ERR, two broken; six external links in all.
    EXPECT_EQ(sheet_names().back(), "Summary");
    const Json summary = test::sheet_values(test::read_workbook(report), "Summary");
    ASSERT_EQ(summary.size(), 20u);
    EXPECT_EQ(summary[0], (Json{"Start URL", base + "/"}));
    EXPECT_EQ(summary[7], (Json{"2xx", 3, 3}));
    EXPECT_EQ(summary[9], (Json{"4xx", 0, 1}));
    EXPECT_EQ(summary[12], (Json{"ERR", 0, 1}));
    EXPECT_EQ(summary[18], (Json{"External links", 6}));
    EXPECT_EQ(summary[19], (Json{"Broken external links", 2}));
}

// Every request counts, not every link: a redirect's second hop waits its second, and so
// does the first probe of the host it leads to.
TEST_F(ExternalScan, ARedirectsHopsWaitTheirTurnToo)
{
    fine.redirect("/moved", "/one");
    gone.redirect("/over", fine.url("/two"));
    page("/", "<a href='" + fine.url("/moved") + "'>moved</a> <a href='" + gone.url("/over") + "'>over</a>");
    start_site();
    ScanOptions options;
    options.check_external = true;

    scan(options);

    EXPECT_EQ(fine.requests(), (Lines{"HEAD /moved", "HEAD /one", "HEAD /two"}));
    EXPECT_EQ(gone.requests(), (Lines{"HEAD /over"}));
    const auto fine_seen = fine.seen();
    for (std::size_t i = 1; i < fine_seen.size(); ++i)
        EXPECT_GE(fine_seen[i].at - fine_seen[i - 1].at, 1s) << fine_seen[i].request;
    EXPECT_EQ(external_rows(),
              Json::array({Json::array({fine.url("/moved"), 200}), Json::array({gone.url("/over"), 200})}));
}

TEST_F(ExternalScan, WithoutTheOptionNothingIsProbed)
{
    page("/", "<a href='" + fine.url("/one") + "'>1</a>");
    start_site();

    scan({});

    EXPECT_TRUE(fine.requests().empty());
    EXPECT_TRUE(lines_starting("[EXT ").empty());
    EXPECT_EQ(external_rows(), (Json{{fine.url("/one")}}));
    EXPECT_FALSE(observer.end()->broken_external);
}

// Five links to one host: after the walk, the probes wait a second between them. The
// page on the site is linked twice, so that the frontier ends with an entry of a visited URL.
class FiveOnOneHost : public ExternalScan {
protected:
    void SetUp() override
    {
        std::string links = "<a href='/a'>a</a> <a href='/a'>a again</a>";
        for (const char* path : {"/one", "/two", "/three", "/four", "/five"})
            links += "<a href='" + fine.url(path) + "'>x</a>";
        page("/", links);
        page("/a", "a");
        start_site();
    }
};

TEST_F(FiveOnOneHost, StopEndsTheProbesAndTheReportKeepsWhatWasFound)
{
    ScanOptions options;
    options.check_external = true;

    const auto after_stop = scan_stopping_at("[EXT 200] " + fine.url("/one"), options);

    EXPECT_LT(after_stop, 30s);
    ASSERT_TRUE(observer.end());
    EXPECT_TRUE(observer.end()->stopped);
    EXPECT_EQ(observer.end()->outcome, ScanEnd::Outcome::report_saved);
    const Json rows = external_rows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (Json{fine.url("/one"), 200}));
    EXPECT_EQ(rows[4], (Json{fine.url("/five")})) << "not probed: column B empty";
    EXPECT_LT(fine.requests().size(), 5u);
}

TEST_F(FiveOnOneHost, AResumedScanProbesOnlyWhatWasLeft)
{
    ScanOptions options;
    options.check_external = true;
    options.journal = folder.path() / "scan.journal";
    (void)scan_stopping_at("[EXT 200] " + fine.url("/two"), options);
    const std::size_t probed_before = fine.requests().size();
    ASSERT_LT(probed_before, 5u);

    options.journal.clear();
    options.resume = folder.path() / "scan.journal";
    scan(options);

    EXPECT_EQ(fine.requests(), (Lines{"HEAD /one", "HEAD /two", "HEAD /three", "HEAD /four", "HEAD /five"}))
        << "each link probed once over both runs";
    Json all_fine = Json::array();
    for (const char* path : {"/one", "/two", "/three", "/four", "/five"})
        all_fine.push_back(Json::array({fine.url(path), 200}));
    EXPECT_EQ(external_rows(), all_fine);
    EXPECT_FALSE(observer.end()->stopped);
}

}  // namespace
}  // namespace pelmox
