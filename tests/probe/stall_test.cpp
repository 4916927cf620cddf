// The probe's limit on a wait for data: it runs from any received byte to the next, the
// status line and headers included, so a slow but live answer gets through and a
// silence mid-answer does not.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>

#include "probe/status_probe.h"
#include "raw_listener.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using test::RawConnection;
using test::RawListener;

constexpr std::string_view kAnswer = "HTTP/1.1 203 Slow\r\nContent-Length: 0\r\nX-Filler: abcdefgh\r\n\r\n";

ProbeLimits short_stall()
{
    ProbeLimits limits;
    limits.stall = 2s;
    return limits;
}

// Every gap a fifth of the limit, the whole answer more than twice as long.
TEST(StallLimit, HeadersTrickledFasterThanTheLimitGiveTheStatus)
{
    RawListener listener([](RawConnection& connection) {
        (void)connection.read_request_head();
        const std::size_t piece = kAnswer.size() / 12 + 1;
        for (std::size_t at = 0; at < kAnswer.size(); at += piece)
            if (!connection.pause(400ms) || !connection.send(kAnswer.substr(at, piece))) return;
    });
    EXPECT_EQ(probe_status_within(listener.base_url() + "/", short_stall()), StatusValue(203));
    EXPECT_EQ(listener.accepts(), 1);  // the HEAD had its answer
}

// Silent for longer than the limit after the first bytes of the answer: no response,
// for the HEAD and for the GET alike.
TEST(StallLimit, SilenceMidHeadersGivesErr)
{
    RawListener listener([](RawConnection& connection) {
        (void)connection.read_request_head();
        if (connection.send(kAnswer.substr(0, 30))) connection.hold();
    });
    EXPECT_EQ(probe_status_within(listener.base_url() + "/", short_stall()), StatusValue(kStatusError));
    EXPECT_EQ(listener.accepts(), 2);
}

}  // namespace
}  // namespace pelmox
