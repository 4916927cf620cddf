// A whole scan as a user meets it: an address typed into the window and Start pressed,
// with the real probe, the real Chromium and the real report, on a small site that does
// what real sites do. Every expectation below is written out by hand from the rules.

#include <gtest/gtest.h>

#include <QTest>

#include <filesystem>
#include <set>

#include "local_server.h"
#include "scan_fixture.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using Lines = std::vector<std::string>;
using Json = nlohmann::json;

// Serves a small site from loopback servers, scans it from the window and checks the same findings
// in the log, the counters, the scanner's own lists and the workbook. SetUp starts the servers
// before build_site, because the pages and redirects carry the addresses the servers were given.
// Failure texts are not fixed here, so the first test takes them from scanner.issues and looks for
// them again in the log and the report. The second test feeds awkward start texts through the same
// fixture and ends with an ordinary scan.
const std::string kArrow = " \u2192 ";

void bytes(httplib::Server& server, const std::string& path, const std::string& body,
           const std::string& type, const std::string& disposition = {})
{
    // The handler runs after this call has returned, so it captures copies of the strings. A GET
    // handler in httplib answers HEAD too, which covers either way of asking for a status.
    server.Get(path, [body, type, disposition](const httplib::Request&, httplib::Response& res) {
        if (!disposition.empty()) res.set_header("Content-Disposition", disposition);
        res.set_content(body, type);
    });
}

// A one-pixel PNG.
const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89"
                       "\0\0\0\rIDATx\x9c" "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae" "B`\x82",
                       67);

class AcceptanceTest : public test::ScanFixture {
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        {
            // Started only to be given a real port; the server is destroyed at the end of this
            // block, which leaves closed_base pointing at an address that refuses connections.
            test::LocalServer closed;
            closed.start();
            closed_base = closed.base_url();
        }
        other.start();  // another loopback host
        site.start();
        base = site.base_url();
        other_base = other.base_url();
        build_site();
    }

    void build_site()
    {
        httplib::Server& s = site.server();
        // /docs/ and /docs/#top both become /docs and get one visit. LOCALHOST reaches the same
        // server but is expected among the external links, since the host is compared as written.
        // The noscript image, the template link and the link added on load are all expected to be
        // visited, after the ordinary links.
        test::serve_page(s, "/", R"html(<!doctype html><html><head>
            <link rel="stylesheet" href="/style.css"><script src="/app.js"></script></head><body>
            <a href="/docs/">Docs</a> <a href="/docs/#top">Docs again</a>
            <a href="/missing">Missing</a> <a href="/broken">Broken</a>
            <a href="/files/report.pdf">PDF</a> <a href="/files/archive.zip">ZIP</a>
            <img src="/img/logo.png" alt="logo">
            <a href="/moved">Moved</a>
            <a href=")html" + other_base + R"html(/elsewhere">Other host</a>
            <a href="http://127.0.0.1:9/">Other port</a>
            <a href="http://LOCALHOST:)html" + std::to_string(site.port()) + R"html(/">Upper-case host</a>
            <a href="mailto:team@site.test">Mail</a> <a href="javascript:void(0)">Script</a>
            <a href="/malformed">Malformed</a> <a href="/unloadable">Unloadable</a>
            <noscript><img src="/img/noscript.png" alt=""></noscript>
            <template><a href="/from-template">T</a></template>
            <div id="later"></div>
            <script>window.addEventListener('load', () => {
              document.getElementById('later').innerHTML = '<a href="/scripted">S</a>'; });</script>
            </body></html>)html");
        bytes(s, "/style.css", "body { color: black; }", "text/css");
        bytes(s, "/app.js", "console.log('hello');", "application/javascript");
        // The directory page is visited as /docs: its relative links resolve from the root.
        test::serve_page(s, "/docs", R"(<a href="intro">Intro</a> <a href="../">Up</a> <a href="/docs/">Self</a>)");
        test::serve_page(s, "/intro", "<p>intro</p>");
        // Error pages are harvested like others: /from-404 and /from-500 are linked from nowhere
        // else, so their rows prove it.
        test::serve_page(s, "/missing", R"(<h1>Not found</h1><a href="/from-404">home</a>)", 404);
        test::serve_page(s, "/broken", R"(<h1>Error</h1><a href="/from-500">home</a>)", 500);
        test::serve_page(s, "/from-404", "<p>ok</p>");
        test::serve_page(s, "/from-500", "<p>ok</p>");
        bytes(s, "/files/report.pdf", "%PDF-1.4\n%%EOF\n", "application/pdf");
        bytes(s, "/files/archive.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
              "application/zip", "attachment; filename=archive.zip");
        bytes(s, "/img/logo.png", kPng, "image/png");
        bytes(s, "/img/noscript.png", kPng, "image/png");
        // A redirect to another host: the landing page's relative link still resolves
        // against the address asked for.
        s.Get("/moved", [this](const httplib::Request&, httplib::Response& res) {
            // The probe reports where a redirect ends, so /moved is logged as 200 and not 302.
            res.set_redirect(other_base + "/landing", 302);
        });
        // Resolved against /moved, "next" becomes /next on the first host and /elsewhere a missing
        // page there, hence its 404. Against the landing address both would be external and get no
        // row.
        test::serve_page(other.server(), "/landing", R"(<a href="next">Next</a> <a href="/elsewhere">Back home?</a>)");
        test::serve_page(other.server(), "/elsewhere", "<p>elsewhere</p>");
        test::serve_page(s, "/next", "<p>next</p>");
        // The bad authority sits between two good links: /m1 is taken before the failure and /m2
        // is never reached, so only /m1 appears among the results.
        test::serve_page(s, "/malformed", R"(<a href="/m1">1</a> <a href="http://[oops/">bad</a> <a href="/m2">2</a>)");
        test::serve_page(s, "/m1", "<p>m1</p>");
        test::serve_page(s, "/m2", "<p>m2</p>");
        // Nothing listens there any more: neither the probe nor the browser gets an answer.
        s.Get("/unloadable", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(closed_base + "/", 302);
        });
        test::serve_page(s, "/from-template", "<p>template</p>");
        test::serve_page(s, "/scripted", "<p>scripted</p>");
    }

    [[nodiscard]] Lines lines_from(std::size_t first) const
    {
        // One copy serves both iterators; two calls to log_lines() could return two separate
        // vectors. first must not exceed the line count, which the caller asserts beforehand.
        const Lines all = log_lines();
        return {all.begin() + static_cast<std::ptrdiff_t>(first), all.end()};
    }

    test::LocalServer other{"127.0.0.2"};
    test::LocalServer site;
    std::string base;
    std::string other_base;
    std::string closed_base;
};

TEST_F(AcceptanceTest, ScansTheSiteAndReportsWhatItFound)
{
    run_scan(base + "/", 240'000);
    const std::string u = base;

    // Everything up to the first failure line is fixed; the failure texts are the
    // components' own and are checked apart.
    const Lines lines = log_lines();
    const Lines expected_head{
        "Initializing browser...",
        "Browser ready.",
        "[200] " + u,
        "[200] " + u + "/style.css",
        "[FILE] " + u + "/style.css",
        "[200] " + u + "/app.js",
        "[FILE] " + u + "/app.js",
        "[200] " + u + "/docs",
        "[404] " + u + "/missing",
        "[500] " + u + "/broken",
        "[200] " + u + "/files/report.pdf",
        "[FILE] " + u + "/files/report.pdf",
        "[200] " + u + "/files/archive.zip",
        "[FILE] " + u + "/files/archive.zip",
        "[200] " + u + "/img/logo.png",
        "[FILE] " + u + "/img/logo.png",
        "[200] " + u + "/moved",
        "[200] " + u + "/malformed",
    };
    ASSERT_GE(lines.size(), expected_head.size());
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expected_head.size())),
              expected_head);

    ASSERT_EQ(scanner.issues.size(), 2u);
    const ScanIssue& malformed = scanner.issues[0];
    const ScanIssue& unloadable = scanner.issues[1];
    EXPECT_EQ(malformed.url, u + "/malformed");
    EXPECT_NE(malformed.message.find("[oops"), std::string::npos) << malformed.message;
    EXPECT_EQ(unloadable.url, u + "/unloadable");
    // rfind with position 0 matches only at the start, so this is a prefix test; the text after
    // the error name may vary.
    EXPECT_EQ(unloadable.message.rfind("unknown error: net::ERR_CONNECTION_REFUSED", 0), 0u)
        << unloadable.message;

    // The rest of the log, with each failure line and its continuation lines in place.
    Lines expected_tail{"[ERROR] " + u + "/malformed" + kArrow + malformed.message, "[ERR] " + u + "/unloadable",
                        "[ERROR] " + u + "/unloadable" + kArrow + unloadable.message};
    expected_tail.push_back("[200] " + u + "/img/noscript.png");
    expected_tail.push_back("[FILE] " + u + "/img/noscript.png");
    // Breadth first: the last finds of the home page come before those of its children, which
    // follow in the order of the children: /intro from /docs, then /from-404, /from-500 and /next.
    for (const char* path : {"/from-template", "/scripted", "/intro", "/from-404", "/from-500", "/next"})
        expected_tail.push_back("[200] " + u + path);
    // The redirected page's root-relative link resolves against the address asked for.
    expected_tail.push_back("[404] " + u + "/elsewhere");
    expected_tail.push_back("[200] " + u + "/m1");
    QString joined;
    // A failure message may hold line breaks, while the log is read line by line. Joining and
    // splitting again turns a message of two lines into two entries, and blank lines drop out.
    for (const std::string& line : expected_tail) joined += QString::fromStdString(line) + '\n';
    Lines expected_rest;
    for (const QString& line : joined.split('\n', Qt::SkipEmptyParts)) expected_rest.push_back(line.toStdString());

    ASSERT_EQ(reports().size(), 1u);
    const std::filesystem::path report = reports()[0];
    expected_rest.push_back("EXCEL SAVED" + kArrow + report.string());
    EXPECT_EQ(lines_from(expected_head.size()), expected_rest);

    EXPECT_EQ(stats_text(), "URLs: 21 | External: 5 | Files: 6 | Issues: 2");

    // The workbook, read back by an independent reader.
    const Json book = test::read_workbook(report);
    ASSERT_EQ(book.size(), 4u);
    EXPECT_EQ(book[0]["name"], "URLs");
    EXPECT_EQ(book[1]["name"], "Issues");
    EXPECT_EQ(book[2]["name"], "External");
    EXPECT_EQ(book[3]["name"], "Files");

    const Json& urls = book[0]["rows"];
    // In order of visit. /unloadable has the text ERR where the others have a number, and the
    // expected type letter follows from that: 404 goes with n, ERR with s.
    const std::vector<std::pair<std::string, Json>> expected_urls{
        {"", 200}, {"/style.css", 200}, {"/app.js", 200}, {"/docs", 200}, {"/missing", 404},
        {"/broken", 500}, {"/files/report.pdf", 200}, {"/files/archive.zip", 200}, {"/img/logo.png", 200},
        {"/moved", 200}, {"/malformed", 200}, {"/unloadable", "ERR"}, {"/img/noscript.png", 200},
        {"/from-template", 200}, {"/scripted", 200}, {"/intro", 200}, {"/from-404", 200},
        {"/from-500", 200}, {"/next", 200}, {"/elsewhere", 404}, {"/m1", 200}};
    ASSERT_EQ(urls.size(), expected_urls.size());
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(expected_urls[i].first);
        EXPECT_EQ(urls[i][0], (Json{"s", u + expected_urls[i].first}));
        const Json& status = expected_urls[i].second;
        EXPECT_EQ(urls[i][1], (Json{status.is_number() ? "n" : "s", status}));
    }

    const Json& issues = book[1]["rows"];
    ASSERT_EQ(issues.size(), 2u);
    const auto text_row = [](const std::string& a, const std::string& b, const std::string& c) {
        // Three pairs that each start with a string would become a JSON object in plain braces;
        // Json::array keeps them a row of cells.
        return Json::array({Json::array({"s", a}), Json::array({"s", b}), Json::array({"s", c})});
    };
    EXPECT_EQ(issues[0], text_row(u + "/malformed", malformed.message, "HIGH"));
    EXPECT_EQ(issues[1], text_row(u + "/unloadable", unloadable.message, "HIGH"));

    // A set ignores order and would hide a repeat, so the number of rows is checked as well. The
    // link to port 9 is expected without its final slash.
    std::set<std::string> external;
    for (const Json& row : book[2]["rows"]) {
        ASSERT_EQ(row.size(), 1u);
        external.insert(row[0][1].get<std::string>());
    }
    EXPECT_EQ(external, (std::set<std::string>{other_base + "/elsewhere", "http://127.0.0.1:9",
                                               "http://LOCALHOST:" + std::to_string(site.port()),
                                               "mailto:team@site.test", "javascript:void(0)"}));
    EXPECT_EQ(book[2]["rows"].size(), 5u);  // each once, though found on several pages

    Lines files;
    for (const Json& row : book[3]["rows"]) files.push_back(row[0][1].get<std::string>());
    EXPECT_EQ(files, (Lines{u + "/style.css", u + "/app.js", u + "/files/report.pdf", u + "/files/archive.zip",
                            u + "/img/logo.png", u + "/img/noscript.png"}));
}

TEST_F(AcceptanceTest, BadStartTextsEndWithAClearLineAndLeaveStartWorking)
{
    const std::vector<std::string> texts{
        "", "intranet", base + "/a page with spaces", "http://[::1/", std::string("http://") + std::string(10'000, 'x'),
        base + "/" + std::string(10'000, 'p'),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        // The log grows from one scan to the next, so the count before the scan is needed to tell
        // a new last line from an old one.
        const std::size_t before = log_lines().size();
        run_scan(text);
        EXPECT_FALSE(scanner.scanning);
        const Lines lines = log_lines();
        ASSERT_GT(lines.size(), before);
        const std::string& last = lines.back();
        const bool reported = last.rfind("EXCEL SAVED" + kArrow, 0) == 0;
        // Either ending is accepted, since some texts are refused outright and others are scanned
        // and reported. A refusal must repeat the text in full, even one of ten thousand
        // characters.
        const bool refused = last.rfind("[ERROR] " + text + kArrow, 0) == 0;
        EXPECT_TRUE(reported || refused) << last;
        // None of these texts leads to a page with links, so there is one row at most.
        EXPECT_LE(scanner.results.size(), 1u);
        if (reported) {
            EXPECT_EQ(scanner.results.at(0).url, PelmoxScanner::normalize_url(text));
        }
    }
    // One result after the six bad starts shows two things: Start still works, and the list of
    // results begins anew with each scan.
    run_scan(base + "/intro");
    EXPECT_EQ(scanner.results.size(), 1u);
    EXPECT_EQ(scanner.results[0].status, StatusValue{200});
}

}  // namespace
}  // namespace pelmox
