// The site's headers and cookies in the probe: with every request to the start URL's
// origin (the HEAD, the GET after it, each redirect hop, robots.txt), and with none to
// another host or another port, whatever redirect leads there.

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "local_server.h"
#include "probe/status_probe.h"
#include "probe/text_fetch.h"
#include "raw_listener.h"
#include "request_log.h"

namespace pelmox {
namespace {

using test::LocalServer;
using test::RawConnection;
using test::RawListener;
using test::RequestLog;
using Lines = std::vector<std::string>;

constexpr const char* kAuthorization = "Basic c2VjcmV0OnMzY3IzdA==";

// What a request carried of the site's: "auth+cookie", "auth", "cookie" or "none".
std::string carried(const test::SeenRequest& seen)
{
    const auto auth = seen.headers.find("Authorization");
    const auto cookie = seen.headers.find("Cookie");
    const bool has_auth = auth != seen.headers.end() && auth->second == kAuthorization;
    const bool has_cookie = cookie != seen.headers.end() && cookie->second == "given=1; sid=abc";
    if (has_auth && has_cookie) return "auth+cookie";
    if (has_auth) return "auth";
    if (has_cookie) return "cookie";
    return seen.headers.count("Authorization") + seen.headers.count("Cookie") + seen.headers.count("X-Env") == 0
               ? "none"
               : "other";
}

// "METHOD path carried" per request.
Lines seen_lines(const RequestLog& log)
{
    Lines lines;
    for (const test::SeenRequest& seen : log.all()) lines.push_back(seen.method + " " + seen.path + " " + carried(seen));
    return lines;
}

std::shared_ptr<const SiteCredentials> credentials_for(const std::string& start_url)
{
    SiteAccess access;
    access.headers = {{"Authorization", kAuthorization}, {"Cookie", "given=1"}};
    access.cookie_file = "cookies.txt";
    access.cookies = {{"127.0.0.1", false, "/", false, 0, "sid", "abc"},
                      {"127.0.0.2", false, "/", false, 0, "there", "no"}};
    return std::make_shared<const SiteCredentials>(access, start_url, std::time(nullptr));
}

// The site, another port of its host, and another host; each logs what it was sent.
class ProbeCredentials : public ::testing::Test {
protected:
    ProbeCredentials()
    {
        for (auto* server : {&site, &other_port, &other_host}) {
            RequestLog& log = server == &site ? site_log : server == &other_port ? port_log : host_log;
            server->server().set_pre_routing_handler([&log](const httplib::Request& request, httplib::Response&) {
                log.record(request);
                return httplib::Server::HandlerResponse::Unhandled;
            });
            server->server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
                response.status = 200;
            });
        }
        site.server().Get("/away", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(other_host.base_url() + "/hop", 302);
        });
        other_host.server().Get("/hop", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(other_port.base_url() + "/hop", 301);
        });
        other_port.server().Get("/hop", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(site.base_url() + "/page", 307);
        });
        site.server().Get("/robots.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/robots-here.txt", 301);
        });
        site.server().Get("/robots-here.txt", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("User-agent: *\nDisallow: /private\n", "text/plain");
        });
        site.start();
        other_port.start();
        other_host.start();
        settings.site = credentials_for(site.base_url() + "/");
    }

    LocalServer site;
    LocalServer other_port{"127.0.0.1"};
    LocalServer other_host{"127.0.0.2"};
    RequestLog site_log, port_log, host_log;
    RequestSettings settings;
};

TEST_F(ProbeCredentials, GoToTheSiteAndToNoOtherHostOrPort)
{
    EXPECT_EQ(probe_reply(site.base_url() + "/page", settings).status, StatusValue(200));
    EXPECT_EQ(probe_reply(other_host.base_url() + "/page", settings).status, StatusValue(200));
    EXPECT_EQ(probe_reply(other_port.base_url() + "/page", settings).status, StatusValue(200));

    EXPECT_EQ(seen_lines(site_log), Lines{"HEAD /page auth+cookie"});
    EXPECT_EQ(seen_lines(host_log), Lines{"HEAD /page none"}) << "its own cookie in the file does not go either";
    EXPECT_EQ(seen_lines(port_log), Lines{"HEAD /page none"});
}

// Each hop's origin decides: away from the site nothing goes with it, and back on the
// site everything goes again.
TEST_F(ProbeCredentials, FollowEachRedirectHopOnTheSiteOnly)
{
    EXPECT_EQ(probe_reply(site.base_url() + "/away", settings).status, StatusValue(200));

    EXPECT_EQ(seen_lines(site_log), (Lines{"HEAD /away auth+cookie", "HEAD /page auth+cookie"}));
    EXPECT_EQ(seen_lines(host_log), Lines{"HEAD /hop none"});
    EXPECT_EQ(seen_lines(port_log), Lines{"HEAD /hop none"});
}

TEST_F(ProbeCredentials, GoWithRobotsTxtAndItsRedirect)
{
    const std::optional<FetchedText> robots = fetch_text(site.base_url() + "/robots.txt", ProbeLimits{}, settings, 1000);

    ASSERT_TRUE(robots);
    EXPECT_EQ(robots->status, 200);
    EXPECT_EQ(robots->body, "User-agent: *\nDisallow: /private\n");
    EXPECT_EQ(seen_lines(site_log), (Lines{"GET /robots.txt auth+cookie", "GET /robots-here.txt auth+cookie"}));
}

// Without them, the probe adds no header of its own.
TEST_F(ProbeCredentials, AreNotSentWhenNotGiven)
{
    EXPECT_EQ(probe_status(site.base_url() + "/away"), StatusValue(200));

    EXPECT_EQ(seen_lines(site_log), (Lines{"HEAD /away none", "HEAD /page none"}));
}

// A HEAD that gets no response is followed by a GET that carries them as well.
TEST(ProbeCredentialsFallback, GoWithTheGetAfterAFailedHead)
{
    std::mutex mutex;
    std::vector<std::string> heads;
    RawListener listener([&](RawConnection& connection) {
        const std::string request = connection.read_request_head();
        {
            std::lock_guard lock(mutex);
            heads.push_back(request);
        }
        if (request.starts_with("GET ")) connection.send("HTTP/1.1 203 OK\r\nContent-Length: 0\r\n\r\n");
    });
    RequestSettings settings;
    settings.site = credentials_for(listener.base_url() + "/");

    EXPECT_EQ(probe_reply(listener.base_url() + "/x", settings).status, StatusValue(203));

    std::lock_guard lock(mutex);
    ASSERT_EQ(heads.size(), 2u);
    for (const std::string& head : heads) {
        SCOPED_TRACE(head);
        EXPECT_NE(head.find(std::string("\r\nAuthorization: ") + kAuthorization + "\r\n"), std::string::npos);
        EXPECT_NE(head.find("\r\nCookie: given=1; sid=abc\r\n"), std::string::npos);
    }
    EXPECT_TRUE(heads[0].starts_with("HEAD /x "));
    EXPECT_TRUE(heads[1].starts_with("GET /x "));
}

}  // namespace
}  // namespace pelmox
