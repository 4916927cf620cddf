// Probes that obtain no response at all end in "ERR", after at most a HEAD and a GET.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <string>

#include "local_server.h"
#include "probe/probe_attempt.h"
#include "probe/status_probe.h"
#include "raw_listener.h"
#include "request_log.h"
#include "tls_server.h"
#include "url/url_split.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::LocalServer;
using test::RawListener;
using test::RequestLog;

const StatusValue kErr{kStatusError};

// Only http and https go out, whatever the case of the scheme; nothing else, and no
// address without a scheme, reaches the network.
TEST(WebScheme, TellsHttpAndHttpsFromTheRest)
{
    struct Case {
        const char* url;
        bool web;
    };
    const Case cases[] = {
        {"http://example.test/", true},   {"https://example.test", true},
        {"HTTP://example.test", true},    {"HttpS://example.test", true},
        {"ftp://example.test/", false},   {"file:///etc/hosts", false},
        {"example.test/page", false},     {"//example.test/page", false},
        {"http:/example.test", false},    {"https:example.test", false},
        {"httpx://example.test", false},  {" http://example.test", false},
        {"http", false},                  {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(has_web_scheme(c.url), c.web);
    }
}

TEST(Refused, OtherSchemesAndNoSchemeMakeNoConnection)
{
    RawListener listener(RawListener::close_at_once());
    const std::string port = std::to_string(listener.port());
    const std::string urls[] = {
        "127.0.0.1:" + port + "/page",  "localhost:" + port + "/page",
        "//127.0.0.1:" + port + "/page", "ftp://127.0.0.1:" + port + "/page",
        "gopher://127.0.0.1:" + port + "/", "telnet://127.0.0.1:" + port,
        "dict://127.0.0.1:" + port + "/d:word", std::string("http://127.0.0.1:") + port + '\0' + "/",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        EXPECT_EQ(probe_status(url), kErr);
    }
    EXPECT_EQ(listener.accepts(), 0);
}

// A redirect to a scheme other than http or https is not followed either.
TEST(Refused, RedirectToOtherSchemeMakesNoConnection)
{
    RawListener target(RawListener::close_at_once());
    LocalServer local;
    local.server().Get("/ftp", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("ftp://127.0.0.1:" + std::to_string(target.port()) + "/file", 302);
    });
    local.start();

    EXPECT_EQ(probe_status(local.base_url() + "/ftp"), kErr);
    EXPECT_EQ(target.accepts(), 0);
}

TEST(NoResponse, UnresolvableNameGivesErr)
{
    EXPECT_EQ(probe_status("http://nothing.invalid/"), kErr);
}

TEST(NoResponse, RefusedConnectionGivesErr)
{
    // A port that was free a moment ago and has no listener now.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ::close(fd);

    EXPECT_EQ(probe_status("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/"),
              kErr);
}

// Both attempts run into the redirect limit; each is a fresh start, on its own
// connection and without the cookie the loop kept setting.
TEST(NoResponse, RedirectLoopGivesErrAfterHeadAndGet)
{
    RequestLog log;
    LocalServer local;
    local.server().Get("/loop", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.set_header("Set-Cookie", "round=1; Path=/");
        response.set_redirect("/loop", 302);
    });
    local.start();

    EXPECT_EQ(probe_status(local.base_url() + "/loop"), kErr);

    const auto limit = static_cast<std::size_t>(ProbeLimits{}.max_redirects);
    std::size_t heads = 0;
    std::size_t gets = 0;
    std::set<int> head_ports;
    std::set<int> get_ports;
    for (const auto& seen : log.all()) {
        EXPECT_FALSE(seen.had_cookie);
        if (seen.method == "HEAD") ++heads, head_ports.insert(seen.remote_port);
        if (seen.method == "GET") ++gets, get_ports.insert(seen.remote_port);
    }
    EXPECT_EQ(heads, limit + 1);
    EXPECT_EQ(gets, limit + 1);
    for (const int port : get_ports) EXPECT_EQ(head_ports.count(port), 0U) << port;
}

// The certificate is self-signed, so verification fails and no request gets through,
// although the server itself answers any client that skips verification.
TEST(NoResponse, UnverifiableCertificateGivesErr)
{
    RequestLog log;
    test::LocalTlsServer local;
    local.server().Get("/secure", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.status = 200;
    });
    local.start();

    EXPECT_EQ(probe_status(local.base_url() + "/secure"), kErr);
    EXPECT_TRUE(log.all().empty());

    httplib::SSLClient lax("127.0.0.1", local.port());
    lax.enable_server_certificate_verification(false);
    const auto answer = lax.Head("/secure");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

// Two waits of five seconds each, the HEAD's and the GET's, and no third attempt.
TEST(NoResponse, SilentServerGivesErrAfterTwoWaits)
{
    RawListener listener(RawListener::silent());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(probe_status(listener.base_url() + "/"), kErr);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(listener.accepts(), 2);
    EXPECT_GE(took, 9s);
    EXPECT_LT(took, 25s);
}

}  // namespace
}  // namespace pelmox
