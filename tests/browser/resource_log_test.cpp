// The judgement of a page's subresources from the performance log, on events of the
// shapes Chromium gives: which requests are the page's, which failed and how, and what
// an https page asked for over http. The browser's own paths are in
// tests/engine/resources_scan_test.cpp.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "browser/resource_log.h"

namespace pelmox {
namespace {

using Json = nlohmann::json;

// A log entry as Get Log gives it: the event as JSON text in "message".
Json entry(const std::string& method, Json params)
{
    // There are two levels called message: the outer one is text, and parsing it gives an object
    // whose own message holds the method and params. Code that reads or changes an event has to
    // parse that text first.
    return {{"level", "INFO"},
            {"message", Json{{"message", {{"method", method}, {"params", std::move(params)}}}, {"webview", "W"}}.dump()},
            {"timestamp", 1}};
}

// The defaults describe a request made by the page under test: found by the parser and tied to
// loader L2, the id the tests give that page's navigation. A test passes another loader to place a
// request in a different document.
Json request(const std::string& id, const std::string& url, const std::string& type,
             const std::string& initiator = "parser", const std::string& loader = "L2")
{
    return entry("Network.requestWillBeSent", {{"requestId", id},
                                               {"loaderId", loader},
                                               {"frameId", "F"},
                                               {"type", type},
                                               {"initiator", {{"type", initiator}}},
                                               {"request", {{"url", url}, {"method", "GET"}}}});
}

// A navigation's request id equals its loader id, which is how later requests are tied to it. A
// frame's document has equal ids as well; in these events it differs by its initiator, parser
// instead of other.
Json navigation(const std::string& id, const std::string& url) { return request(id, url, "Document", "other", id); }

// The DevTools protocol reports a redirect as another requestWillBeSent with the same request id,
// carrying the response that caused it. The loader stays L2, so this helper suits only requests of
// that document.
Json redirect(const std::string& id, const std::string& url, const std::string& type)
{
    Json event = request(id, url, type);
    // The event is text inside the entry, so it is parsed, extended and written back as text.
    Json message = Json::parse(event["message"].get<std::string>());
    message["message"]["params"]["redirectResponse"] = {{"status", 302}};
    event["message"] = message.dump();
    return event;
}

// The type is Image whatever was requested, so the kinds the tests expect, such as script for
// a.js, can only come from the request event.
Json response(const std::string& id, int status)
{
    return entry("Network.responseReceived", {{"requestId", id}, {"type", "Image"}, {"response", {{"status", status}}}});
}

Json failure(const std::string& id, const std::string& error, bool canceled = false, const std::string& blocked = "")
{
    Json params = {{"requestId", id}, {"errorText", error}, {"canceled", canceled}};
    // Added only when given, so ordinary failures lack the member altogether instead of holding an
    // empty text.
    if (!blocked.empty()) params["blockedReason"] = blocked;
    return entry("Network.loadingFailed", params);
}

const std::string kPage = "https://site.test/page";

// The vector becomes a JSON array, the shape of a whole log, with the entries in the order they
// are listed.
std::vector<FailedResource> judge(std::vector<Json> entries) { return judge_resource_log(Json(entries), kPage); }

// What the tests compare of a result. The status is either a number, as in 404, or a text such as
// a network error; the defaulted equality lets whole vectors be compared, order included.
struct Row {
    std::string url;
    ResourceKind kind;
    StatusValue status;
    bool operator==(const Row&) const = default;
};

std::vector<Row> rows(const std::vector<FailedResource>& failed)
{
    std::vector<Row> out;
    for (const FailedResource& f : failed) {
        // The page is checked here for each result, since Row leaves it out.
        EXPECT_EQ(f.page, kPage);
        out.push_back({f.url, f.kind, f.status});
    }
    return out;
}

TEST(ResourceLog, StatusesFailuresAndTheirKinds)
{
    // Request 2 has both a 500 and a cancelled abort, and the status is what counts. Request 10 is
    // redirected from moved.png to gone.png, whose 404 is reported under the address the page
    // asked for. In request 11 the blocked reason replaces the error text. Request 9 answers 200
    // and yields no row.
    const auto failed = judge({
        navigation("L2", "https://site.test/page"),
        response("L2", 200),
        request("1", "https://site.test/a.png", "Image"), response("1", 404),
        request("2", "https://site.test/a.js", "Script"), response("2", 500), failure("2", "net::ERR_ABORTED", true),
        request("3", "https://cdn.test/a.css", "Stylesheet"), failure("3", "net::ERR_NAME_NOT_RESOLVED"),
        request("4", "https://site.test/f.woff2", "Font"), failure("4", "net::ERR_CONNECTION_RESET"),
        request("5", "https://site.test/frame", "Document", "parser", "5"), response("5", 410),
        request("6", "https://api.test/x", "Fetch", "script"), failure("6", "net::ERR_CONNECTION_REFUSED"),
        request("7", "https://site.test/x", "XHR", "script"), response("7", 403),
        request("8", "https://site.test/v.mp4", "Media"), response("8", 416),
        request("9", "https://site.test/fine.png", "Image"), response("9", 200),
        request("10", "https://site.test/moved.png", "Image"), redirect("10", "https://site.test/gone.png", "Image"),
        response("10", 404),
        request("11", "https://site.test/cors", "Fetch", "script"), failure("11", "net::ERR_FAILED", false, "corp-not-same-origin"),
    });
    EXPECT_EQ(rows(failed),
              (std::vector<Row>{{"https://site.test/a.png", ResourceKind::image, 404},
                                {"https://site.test/a.js", ResourceKind::script, 500},
                                {"https://cdn.test/a.css", ResourceKind::stylesheet, "net::ERR_NAME_NOT_RESOLVED"},
                                {"https://site.test/f.woff2", ResourceKind::font, "net::ERR_CONNECTION_RESET"},
                                {"https://site.test/frame", ResourceKind::frame, 410},
                                {"https://api.test/x", ResourceKind::fetch, "net::ERR_CONNECTION_REFUSED"},
                                {"https://site.test/x", ResourceKind::fetch, 403},
                                {"https://site.test/v.mp4", ResourceKind::other, 416},
                                {"https://site.test/moved.png", ResourceKind::image, 404},
                                {"https://site.test/cors", ResourceKind::fetch, "blocked: corp-not-same-origin"}}));
}

TEST(ResourceLog, OnlyThePagesOwnFinishedRequestsAreJudged)
{
    // Requests 1 and 2 carry loader L1, so they stay with the earlier page even though the failure
    // of 2 is logged after the new navigation. Request 7 is cancelled with no status and is
    // dropped, unlike a cancelled request that had already answered 500.
    const auto failed = judge({
        // The page before: its requests, and their ends after the navigation began.
        navigation("L1", "https://site.test/before"),
        request("1", "https://site.test/old.png", "Image", "parser", "L1"), response("1", 404),
        request("2", "https://site.test/late.png", "Image", "parser", "L1"),
        navigation("L2", "https://site.test/page"),
        failure("2", "net::ERR_ABORTED"),
        response("L2", 404),  // the page's own status is the probe's
        // The browser's request for the site's icon, a CORS preflight, a data address.
        request("3", "https://site.test/favicon.ico", "Other", "other"), response("3", 404),
        request("4", "https://api.test/y", "Preflight", "preflight"), failure("4", "net::ERR_FAILED"),
        request("5", "data:image/png;base64,AAAA", "Image"), failure("5", "net::ERR_INVALID_URL"),
        // Still pending when the page was read; let go by the page (an aborted fetch).
        request("6", "https://site.test/slow.png", "Image"),
        request("7", "https://site.test/aborted", "Fetch", "script"), failure("7", "net::ERR_ABORTED", true),
        // The same address twice: once.
        request("8", "https://site.test/twice.png", "Image"), response("8", 404),
        request("9", "https://site.test/twice.png", "Image"), response("9", 404),
        // Entries of another shape.
        Json{{"message", "not json"}}, Json(3),
        entry("Network.dataReceived", {{"requestId", "8"}}),
    });
    // The single row also shows that the malformed entries at the end of the log are passed over
    // without an exception or the loss of valid results.
    EXPECT_EQ(rows(failed), (std::vector<Row>{{"https://site.test/twice.png", ResourceKind::image, 404}}));
}

TEST(ResourceLog, NoNavigationInTheLogJudgesNothing)
{
    // With no navigation there is no document to tie the 404 to, so it is not reported.
    EXPECT_TRUE(judge({request("1", "https://site.test/a.png", "Image"), response("1", 404)}).empty());
    // A log that is an object instead of an array gives an empty result, not an exception.
    EXPECT_TRUE(judge_resource_log(Json::object(), kPage).empty());
}

TEST(ResourceLog, AnHttpsDocumentsRequestsOverHttpAreMixedContent)
{
    // The same five requests are judged under two documents, so any difference between the results
    // comes from the document's scheme alone.
    const std::vector<Json> mixed{
        request("1", "http://cdn.test/a.png", "Image"), response("1", 200),
        request("2", "http://cdn.test/a.js", "Script"), failure("2", "", false, "mixed-content"),
        request("3", "http://cdn.test/b.png", "Image"), response("3", 404),
        request("4", "http://cdn.test/p.png", "Image"),  // pending: mixed all the same
        request("5", "https://cdn.test/c.png", "Image"), response("5", 200),
    };
    std::vector<Json> https_page{navigation("L2", "https://site.test/page")};
    https_page.insert(https_page.end(), mixed.begin(), mixed.end());
    // Being fetched over http is itself a finding, so a.png is listed despite its 200. A failure
    // of the request's own goes in brackets: the 404 of b.png gives "mixed content (404)". Only
    // c.png, fetched over https with a 200, is left out.
    EXPECT_EQ(rows(judge(https_page)),
              (std::vector<Row>{{"http://cdn.test/a.png", ResourceKind::image, "mixed content"},
                                {"http://cdn.test/a.js", ResourceKind::script, "mixed content (blocked: mixed-content)"},
                                {"http://cdn.test/b.png", ResourceKind::image, "mixed content (404)"},
                                {"http://cdn.test/p.png", ResourceKind::image, "mixed content"}}));

    // The document's address is the one its redirects ended on.
    std::vector<Json> redirected{navigation("L2", "https://site.test/page"),
                                 redirect("L2", "http://site.test/page", "Document")};
    redirected.insert(redirected.end(), mixed.begin(), mixed.end());
    // Under the http document a.png and the pending p.png have nothing to report, while a.js and
    // b.png keep their own failures without the mixed content wording.
    EXPECT_EQ(rows(judge(redirected)),
              (std::vector<Row>{{"http://cdn.test/a.js", ResourceKind::script, "blocked: mixed-content"},
                                {"http://cdn.test/b.png", ResourceKind::image, 404}}))
        << "an http document asks for nothing mixed";
}

}  // namespace
}  // namespace pelmox
