// Probes whose HEAD gets no response: the GET's answer is the result, read no further
// than the start of its body.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "probe/probe_attempt.h"
#include "probe/status_probe.h"
#include "raw_listener.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::RawListener;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kEmptyOk = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";

[[nodiscard]] bool is_head(const std::string& request) { return request.starts_with("HEAD "); }

// How a server fails the HEAD while it answers the GET.
struct HeadFailure {
    const char* name;
    void (*fail)(RawConnection&);
    std::chrono::seconds least_wait;
};
void PrintTo(const HeadFailure& failure, std::ostream* out) { *out << failure.name; }

void close_silently(RawConnection&) {}
void answer_garbage(RawConnection& connection) { connection.send("no status line here\r\n\r\n"); }
void never_answer(RawConnection& connection) { connection.hold(); }

class FailedHead : public ::testing::TestWithParam<HeadFailure> {};

TEST_P(FailedHead, FallsBackToAnsweredGet)
{
    RawListener listener([](RawConnection& connection) {
        const std::string request = connection.read_request_head();
        if (is_head(request)) return GetParam().fail(connection);
        if (request.starts_with("GET /page ")) connection.send(kEmptyOk);
    });

    const auto start = Clock::now();
    EXPECT_EQ(probe_status(listener.base_url() + "/page"), StatusValue(200));
    EXPECT_GE(Clock::now() - start, GetParam().least_wait);
    // The GET comes on a connection of its own.
    EXPECT_EQ(listener.accepts(), 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FailedHead,
                         ::testing::Values(HeadFailure{"ClosedUnanswered", close_silently, 0s},
                                           HeadFailure{"NotHttp", answer_garbage, 0s},
                                           // The HEAD's wait for data runs out first.
                                           HeadFailure{"Silent", never_answer, 4s}),
                         [](const auto& info) { return std::string(info.param.name); });

// A body far too large to fetch, announced or endless: the probe has its status once
// the body starts, and the server gets to send no more than the connection buffers.
struct BigBody {
    const char* name;
    const char* headers;
    const char* piece;
};
void PrintTo(const BigBody& body, std::ostream* out) { *out << body.name; }

class BigBodyGet : public ::testing::TestWithParam<BigBody> {};

TEST_P(BigBodyGet, StopsAtTheFirstBytes)
{
    std::atomic<std::size_t> sent{0};
    RawListener listener([&](RawConnection& connection) {
        const std::string request = connection.read_request_head();
        if (is_head(request)) return;
        if (!connection.send(GetParam().headers)) return;
        const std::string piece(GetParam().piece);
        for (std::size_t i = 0; i < (std::size_t{4} << 30) / piece.size(); ++i) {
            if (!connection.send(piece)) return;
            sent += piece.size();
        }
    });

    EXPECT_EQ(probe_status(listener.base_url() + "/huge"), StatusValue(203));
    EXPECT_LT(sent.load(), std::size_t{64} << 20);
}

const std::string kMegabyte(1 << 20, 'x');
const std::string kMegabyteChunk = "100000\r\n" + kMegabyte + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, BigBodyGet,
    ::testing::Values(
        BigBody{"TwoGigabytes",
                "HTTP/1.1 203 Big\r\nContent-Length: 2147483648\r\n\r\n", kMegabyte.c_str()},
        BigBody{"EndlessChunks", "HTTP/1.1 203 Big\r\nTransfer-Encoding: chunked\r\n\r\n",
                kMegabyteChunk.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

// The bodies of redirects on the way are no reason to stop: the status is the one of
// the response the redirects lead to.
TEST(GetFallback, ReadsPastRedirectBodies)
{
    RawListener listener([](RawConnection& connection) {
        // One connection may carry the redirect and the request it leads to.
        for (std::string request = connection.read_request_head(); !request.empty();
             request = connection.read_request_head()) {
            if (is_head(request)) return;
            if (request.starts_with("GET /moved ")) {
                connection.send("HTTP/1.1 302 Found\r\nLocation: /here\r\n"
                                "Content-Length: 11\r\n\r\nmoved here\n");
            } else if (request.starts_with("GET /here ")) {
                connection.send("HTTP/1.1 201 Created\r\nContent-Length: 5\r\n\r\nhello");
            }
        }
    });

    EXPECT_EQ(probe_status(listener.base_url() + "/moved"), StatusValue(201));
}

// A server that keeps sending, too slowly to ever finish but too fast to look stalled,
// is cut off by the limit on the attempt as a whole, for the HEAD and for the GET.
TEST(WholeAttemptLimit, CutsOffATricklingServer)
{
    RawListener listener([](RawConnection& connection) {
        (void)connection.read_request_head();
        if (!connection.send("HTTP/1.1 200 OK\r\n")) return;
        while (connection.pause(100ms) && connection.send("X")) {
        }
    });
    ProbeLimits limits;
    limits.attempt = 1500ms;

    const auto start = Clock::now();
    EXPECT_EQ(probe_status_within(listener.base_url() + "/slow", limits), StatusValue(kStatusError));
    const auto took = Clock::now() - start;
    EXPECT_EQ(listener.accepts(), 2);
    // libcurl may fire its timer a little early.
    EXPECT_GE(took, 2 * limits.attempt - 500ms);
    EXPECT_LT(took, 20s);
}

}  // namespace
}  // namespace pelmox
