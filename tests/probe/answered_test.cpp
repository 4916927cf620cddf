// Probes whose HEAD is answered: the final status comes back as sent and no GET follows.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "local_server.h"
#include "probe/status_probe.h"
#include "request_log.h"

namespace pelmox {
namespace {

using test::LocalServer;
using test::RequestLog;
using Lines = std::vector<std::string>;

class AnsweredHead : public ::testing::TestWithParam<int> {};

// Refusing the method, failing or answering with a code HTTP does not define are all
// answers: the code is the result and the GET is never sent.
TEST_P(AnsweredHead, GivesTheCodeAndSendsNoGet)
{
    const int code = GetParam();
    RequestLog log;
    LocalServer local;
    local.server().Get("/page", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.status = request.method == "HEAD" ? code : 200;
    });
    local.start();

    EXPECT_EQ(probe_status(local.base_url() + "/page"), StatusValue(code));
    EXPECT_EQ(log.lines(), Lines{"HEAD /page"});
}

INSTANTIATE_TEST_SUITE_P(Codes, AnsweredHead,
                         ::testing::Values(200, 204, 401, 403, 404, 405, 410, 500, 501, 503, 999));

class FollowedRedirect : public ::testing::TestWithParam<int> {};

// Every kind of redirect is followed, still with HEAD, and only the last answer counts.
TEST_P(FollowedRedirect, GivesTheFinalAnswer)
{
    RequestLog log;
    LocalServer local;
    local.server().Get("/old", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.status = GetParam();
        response.set_header("Location", "/new");
    });
    local.server().Get("/new", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.status = 200;
    });
    local.start();

    EXPECT_EQ(probe_status(local.base_url() + "/old"), StatusValue(200));
    EXPECT_EQ(log.lines(), (Lines{"HEAD /old", "HEAD /new"}));
}

INSTANTIATE_TEST_SUITE_P(Kinds, FollowedRedirect, ::testing::Values(301, 302, 303, 307, 308));

TEST(Redirect, ToAnotherHostGivesThatHostsAnswer)
{
    RequestLog here_log;
    RequestLog there_log;
    LocalServer there("127.0.0.2");
    there.server().Get("/there", [&](const httplib::Request& request, httplib::Response& response) {
        there_log.record(request);
        response.status = 202;
    });
    there.start();
    LocalServer here;
    here.server().Get("/away", [&](const httplib::Request& request, httplib::Response& response) {
        here_log.record(request);
        response.set_redirect(there.base_url() + "/there", 302);
    });
    here.start();

    EXPECT_EQ(probe_status(here.base_url() + "/away"), StatusValue(202));
    EXPECT_EQ(here_log.lines(), Lines{"HEAD /away"});
    EXPECT_EQ(there_log.lines(), Lines{"HEAD /there"});
}

TEST(Redirect, WithoutLocationIsTheAnswer)
{
    LocalServer local;
    local.server().Get("/nowhere", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
    });
    local.start();

    EXPECT_EQ(probe_status(local.base_url() + "/nowhere"), StatusValue(302));
}

// Nothing outlives a probe: the next one opens its own connection, although the server
// offers to keep the first alive, and does not send back the cookie it was given.
TEST(Isolation, NextProbeSharesNoConnectionAndNoCookie)
{
    RequestLog log;
    LocalServer local;
    local.server().set_keep_alive_max_count(100);
    local.server().Get("/page", [&](const httplib::Request& request, httplib::Response& response) {
        log.record(request);
        response.set_header("Set-Cookie", "session=abc; Path=/");
    });
    local.start();

    EXPECT_EQ(probe_status(local.base_url() + "/page"), StatusValue(200));
    EXPECT_EQ(probe_status(local.base_url() + "/page"), StatusValue(200));

    const auto seen = log.all();
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_NE(seen[0].remote_port, seen[1].remote_port);
    EXPECT_FALSE(seen[1].had_cookie);
}

// Loopback over IPv6, where this machine has it.
TEST(Ipv6, LoopbackServerIsProbed)
{
    LocalServer local("::1");
    local.server().Get("/v6", [](const httplib::Request&, httplib::Response& response) {
        response.status = 203;
    });
    try {
        local.start();
    } catch (const std::runtime_error& error) {
        GTEST_SKIP() << error.what();
    }

    EXPECT_EQ(probe_status(local.base_url() + "/v6"), StatusValue(203));
}

}  // namespace
}  // namespace pelmox
