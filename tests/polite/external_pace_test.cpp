// The pace of external probes counts requests, not probes: the GET after a HEAD that got
// no answer, and each hop of a redirect, wait for their host's turn like a probe's first
// request. Real probes against loopback hosts that log when each request came.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "local_server.h"
#include "polite/external_probes.h"
#include "probe/probe_steps.h"
#include "raw_listener.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;

// When each request came to each host, in order.
class ArrivalLog {
public:
    void record(const std::string& host, const std::string& request)
    {
        std::lock_guard lock(mutex_);
        arrivals_[host].push_back({request, Clock::now()});
    }
    [[nodiscard]] Lines requests(const std::string& host) const
    {
        std::lock_guard lock(mutex_);
        Lines lines;
        if (const auto found = arrivals_.find(host); found != arrivals_.end())
            for (const auto& [request, at] : found->second) lines.push_back(request);
        return lines;
    }
    // The least time between two requests that came to one host, over all hosts.
    [[nodiscard]] Clock::duration least_gap() const
    {
        std::lock_guard lock(mutex_);
        Clock::duration least = Clock::duration::max();
        for (const auto& [host, arrivals] : arrivals_)
            for (std::size_t i = 1; i < arrivals.size(); ++i)
                least = std::min(least, arrivals[i].second - arrivals[i - 1].second);
        return least;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::pair<std::string, Clock::time_point>>> arrivals_;
};

class ExternalPace : public ::testing::Test {
protected:
    static constexpr auto kGap = 300ms;

    ExternalPace()
        : no_head([this](test::RawConnection& connection) {
              const std::string head = connection.read_request_head();
              if (head.empty()) return;
              log.record("127.0.0.4", head.substr(0, head.find(' ')) + " /nohead");
              // The HEAD is dropped without an answer; the GET is answered.
              if (head.starts_with("GET ")) connection.send("HTTP/1.1 203 OK\r\nContent-Length: 0\r\n\r\n");
          }, "127.0.0.4")
    {
        for (test::LocalServer* server : {&a, &b}) {
            server->server().set_pre_routing_handler([this, server](const httplib::Request& request, httplib::Response&) {
                log.record(server->host(), request.method + " " + request.path);
                return httplib::Server::HandlerResponse::Unhandled;
            });
        }
        a.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/final", 301);
        });
        a.server().Get("/final", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
        a.server().Get("/away", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(b.base_url() + "/landing", 302);
        });
        b.server().Get("/first", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
        b.server().Get("/landing", [](const httplib::Request&, httplib::Response& response) { response.status = 202; });
        a.start();
        b.start();
    }

    ExternalProbes probes()
    {
        return ExternalProbes(
            links, kGap,
            [](std::string_view url) {
                return std::make_unique<ProbeSteps>(std::string(url), ProbeLimits{}, RequestSettings{});
            },
            [this](std::size_t position, std::string_view, const StatusValue& status) {
                statuses.emplace(position, status);
            },
            wait, stop);
    }

    test::LocalServer a{"127.0.0.2"};
    test::LocalServer b{"127.0.0.3"};
    ArrivalLog log;
    test::RawListener no_head;
    UrlSet links;
    InterruptibleWait wait;
    std::atomic<bool> stop{false};
    std::map<std::size_t, StatusValue> statuses;
};

TEST_F(ExternalPace, EveryRequestWaitsForItsHost)
{
    (void)links.insert(a.base_url() + "/moved");       // a redirect to the same host
    (void)links.insert(b.base_url() + "/first");       // b's first request
    (void)links.insert(a.base_url() + "/away");        // a redirect to b, which was just asked
    (void)links.insert(no_head.base_url() + "/nohead"); // a HEAD with no answer, then a GET
    ExternalProbes external = probes();
    for (std::size_t i = 0; i < links.size(); ++i) external.add(i);

    EXPECT_TRUE(external.probe_all());

    EXPECT_EQ(statuses, (std::map<std::size_t, StatusValue>{
                            {0, StatusValue(200)}, {1, StatusValue(200)}, {2, StatusValue(202)}, {3, StatusValue(203)}}));
    EXPECT_EQ(log.requests("127.0.0.2"), (Lines{"HEAD /moved", "HEAD /final", "HEAD /away"}))
        << "a probe under way goes before the links not yet begun";
    EXPECT_EQ(log.requests("127.0.0.3"), (Lines{"HEAD /first", "HEAD /landing"}));
    EXPECT_EQ(log.requests("127.0.0.4"), (Lines{"HEAD /nohead", "GET /nohead"}));
    EXPECT_GE(log.least_gap(), kGap) << "two requests reached one host within the gap";
    EXPECT_TRUE(external.done());
}

// Without waiting, each host gets one request: the second hop of a redirect to the same
// host is not sent at once, and the probe is not found yet.
TEST_F(ExternalPace, ASecondHopIsNotSentAtOnce)
{
    (void)links.insert(a.base_url() + "/moved");
    (void)links.insert(no_head.base_url() + "/nohead");
    ExternalProbes external = probes();
    external.add(0);
    external.add(1);

    external.probe_due();

    EXPECT_EQ(log.requests("127.0.0.2"), Lines{"HEAD /moved"});
    EXPECT_EQ(log.requests("127.0.0.4"), Lines{"HEAD /nohead"});
    EXPECT_TRUE(statuses.empty());
    EXPECT_FALSE(external.done());
}

}  // namespace
}  // namespace pelmox
