// The pure rules of a polite scan: what Retry-After asks for, the brake's pauses, which
// option values both front ends refuse, and the order and pace of external links' probes.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/scan_engine.h"
#include "engine/scan_option_checks.h"
#include "polite/crawl_scope.h"
#include "polite/external_probes.h"
#include "polite/polite_rules.h"

namespace pelmox {
namespace {

// Checks the rules of a polite scan one by one, without a browser or a site. Most tests are tables
// or short sequences: the reading of Retry-After takes the current time as an argument, the brake
// is fed statuses by hand, and option values go straight to the checks that the engine's
// constructor also applies. The tests of external links run the real scheduler with a fake probe
// that notes when each link was asked, so the order of hosts and the gap between requests to one
// host can be read afterwards. Only those last tests depend on real time.
TEST(RetryAfter, IsReadAsSecondsOrAsAnHttpDate)
{
    // 2015-10-21 07:28:00 UTC
    const std::time_t now = 1445412480;
    // No value means that the header is unusable, which differs from 0, a wait that is already
    // over. The three date forms all name 07:28:10, 10 s after now; 07:27:00 is past and gives 0,
    // not a negative wait. The long row of digits must become a huge number rather than overflow.
    const std::vector<std::pair<std::string, std::optional<double>>> cases{
        {"5", 5},
        {" 120 ", 120},
        {"0", 0},
        {"99999999999999999999999", 1e23},
        {"Wed, 21 Oct 2015 07:28:10 GMT", 10},     // IMF-fixdate
        {"Wednesday, 21-Oct-15 07:28:10 GMT", 10}, // RFC 850
        {"Wed Oct 21 07:28:10 2015", 10},          // asctime
        {"Wed, 21 Oct 2015 07:27:00 GMT", 0},      // already past
        {"1.5", std::nullopt},
        {"-5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [value, seconds] : cases) {
        SCOPED_TRACE(value);
        const std::optional<Seconds> wait = retry_after_wait(value, now);
        // Stops the case on a mismatch, since the next step reads the value and may do so only
        // when there is one.
        ASSERT_EQ(wait.has_value(), seconds.has_value());
        if (seconds) {
            EXPECT_DOUBLE_EQ(wait->count(), *seconds);
        }
    }
}

TEST(OverloadBrake, PullsAtHalfTheWindowDoublesItsPausesAndLetsGoAtTheFirstSuccess)
{
    PoliteLimits limits;
    limits.brake_window = 4;
    limits.brake_first_pause = Seconds(1);
    limits.brake_longest_pause = Seconds(4);
    OverloadBrake brake(limits);
    // Turns the pause into a plain number, so it can be compared with 1.0 or with no value at all.
    const auto pause = [&brake]() -> std::optional<double> {
        const std::optional<Seconds> p = brake.next_pause();
        return p ? std::optional<double>(p->count()) : std::nullopt;
    };

    brake.record(200);
    brake.record(503);
    EXPECT_EQ(pause(), std::nullopt) << "1 of 4";
    // A URL with no HTTP answer counts as overload too. That makes 2 of the window's 4, enough to
    // pull although only three URLs have been recorded: half is taken of the full window, not of
    // the URLs so far.
    brake.record(kStatusError);
    EXPECT_EQ(brake.overloaded(), 2u);
    EXPECT_EQ(pause(), 1.0);
    brake.record(429);
    EXPECT_EQ(pause(), 2.0);
    brake.record(503);
    EXPECT_EQ(pause(), 4.0);
    brake.record(503);
    EXPECT_EQ(pause(), 4.0) << "no longer than the longest";
    brake.record(404);  // an answer that is no overload
    EXPECT_EQ(pause(), std::nullopt);
    // Had the 404 not emptied the window, the latest four would be 503, 503, 404, 503, and three
    // overloads would pull the brake at once.
    brake.record(503);
    EXPECT_EQ(pause(), std::nullopt) << "counted afresh";
    brake.record(503);
    EXPECT_EQ(pause(), 1.0) << "and from the first pause again";
}

TEST(OverloadBrake, LooksOnlyAtTheLatestUrls)
{
    PoliteLimits limits;  // 20 URLs, pull at 10
    OverloadBrake brake(limits);
    for (int i = 0; i < 9; ++i) brake.record(503);
    for (int i = 0; i < 11; ++i) brake.record(200);
    // After 9, 11 and 9 records the latest 20 are the 11 successes and the last 9 overloads; the
    // first 9 have dropped out.
    for (int i = 0; i < 9; ++i) brake.record(503);
    EXPECT_EQ(brake.overloaded(), 9u) << "18 in all, 9 of the latest 20";
    EXPECT_EQ(brake.next_pause(), std::nullopt);
    // One more pushes out a success: 10 of 20 is half, and the default first pause is 30 s.
    brake.record(503);
    EXPECT_EQ(brake.next_pause(), Seconds(30));
}

TEST(PoliteOptions, ThePresetAndTheExplicitValues)
{
    ScanOptions plain;
    EXPECT_EQ(chosen_pause(plain), Seconds(0));
    // Joined with "or" under EXPECT_FALSE, so each of the four must be false; the polite case
    // below joins them with "and", so each must be true.
    EXPECT_FALSE(reads_robots(plain) || honours_retry_after(plain) || uses_brake(plain) || can_skip(plain));

    ScanOptions polite;
    polite.polite = true;
    EXPECT_EQ(chosen_pause(polite), Seconds(1));
    EXPECT_TRUE(reads_robots(polite) && honours_retry_after(polite) && uses_brake(polite) && can_skip(polite));
    polite.delay = 0.25;
    EXPECT_EQ(chosen_pause(polite), Seconds(0.25)) << "an explicit --delay wins over the preset's";

    ScanOptions pace_only;
    pace_only.delay = 2;
    pace_only.honor_retry_after = true;
    pace_only.user_agent = "x";
    EXPECT_FALSE(can_skip(pace_only)) << "no Skipped sheet for options that skip nothing";
}

// The function spoils one value of otherwise default options. The message is only a beginning, as
// a refused pattern is followed by text that is not compared.
struct BadValue {
    std::function<void(ScanOptions&)> set;
    std::string message;
};

TEST(PoliteOptions, BadValuesAreRefusedWithAClearMessage)
{
    // NaN needs its own case: it is neither below 0 nor above 86400, so a check that only looks
    // for those two would let it pass. The line break in a user agent matters because it would end
    // the header and begin another one in each request.
    const std::vector<BadValue> cases{
        {[](ScanOptions& o) { o.delay = -1; }, "--delay must be a number of seconds from 0 to 86400: -1"},
        {[](ScanOptions& o) { o.delay = 86401; }, "--delay must be a number of seconds from 0 to 86400: 86401"},
        {[](ScanOptions& o) { o.delay = std::numeric_limits<double>::quiet_NaN(); },
         "--delay must be a number of seconds from 0 to 86400: nan"},
        {[](ScanOptions& o) { o.max_urls = 0; }, "--max-urls must be 1 or more: 0"},
        {[](ScanOptions& o) { o.max_depth = -2; }, "--max-depth must be 1 or more: -2"},
        {[](ScanOptions& o) { o.include = {"/ok/", "(unclosed"}; },
         "--include is not a valid regular expression: (unclosed ("},
        {[](ScanOptions& o) { o.exclude = {"[z-a]"}; }, "--exclude is not a valid regular expression: [z-a] ("},
        {[](ScanOptions& o) { o.user_agent = ""; }, "--user-agent must not be empty"},
        {[](ScanOptions& o) { o.user_agent = "Bot\r\nX-Injected: 1"; },
         "--user-agent must not contain control characters"},
    };
    for (const BadValue& c : cases) {
        SCOPED_TRACE(c.message);
        // Fresh options for each case, so that an earlier bad value cannot cause the refusal.
        ScanOptions options;
        c.set(options);
        // Caught by hand rather than with EXPECT_THROW, because the text has to be compared as
        // well as the type.
        try {
            check_scan_options(options);
            ADD_FAILURE() << "accepted";
        } catch (const OptionsError& e) {
            EXPECT_EQ(std::string(e.what()).substr(0, c.message.size()), c.message);
        }
    }
}

TEST(PoliteOptions, GoodValuesPass)
{
    // The lowest allowed values. An empty pattern is a valid expression and passes, while an empty
    // user agent is refused.
    ScanOptions options;
    options.delay = 0;
    options.max_urls = 1;
    options.max_depth = 1;
    options.include = {"^https?://[^/]+/blog/", ""};
    options.exclude = {R"(\.pdf$)"};
    options.user_agent = "PelmoxBot/1.0 (+https://pelmox.test/bot)";
    EXPECT_NO_THROW(check_scan_options(options));
    options.delay = 0.5;
    EXPECT_NO_THROW(check_scan_options(options));
}

// libstdc++ searches recurse once per character: on this thread's 8 MiB stack the
// patterns below overflow at some 7,500 characters.
TEST(CrawlScope, SearchesLongUrlsWithoutRunningOutOfStack)
{
    ScanOptions options;
    options.include = {R"(^http://site\.test/((a|b)|(c|d))*x$)"};
    options.exclude = {R"(^http://site\.test/((a|b)|(c|d))*d$)"};
    const CrawlScope scope(options);
    const std::string head = "http://site.test/";
    // With the 17 characters of the head and one at the end this makes 8,018: above the length
    // that overflows this thread's stack, yet below the limit of 8,192, so the URL really is
    // searched.
    const std::string long_path(8'000, 'a');
    EXPECT_EQ(scope.link_verdict(head + long_path + "x"), std::nullopt);
    // This URL also fails the include pattern, which wants an x at the end, so the result shows
    // that exclusion is the reason given first.
    EXPECT_EQ(scope.link_verdict(head + long_path + "d"), SkipReason::excluded);
    EXPECT_EQ(scope.link_verdict(head + long_path + "y"), SkipReason::not_included);
    // Past 8 KiB a URL is not searched: its end cannot match.
    EXPECT_EQ(scope.link_verdict(head + std::string(8'200, 'a') + "x"), SkipReason::not_included);
}

// The overrides are private, which is no obstacle: they are called through the ScanObserver
// interface.
class SilentObserver : public ScanObserver {
    void log_line(const std::string&) override {}
    void counters_changed(const std::string&, const ScanCounts&) override {}
    void browser_failed(const std::string&, const std::string&) override {}
    void scan_ended(const ScanEnd&) override {}
};

TEST(PoliteOptions, AnEngineIsNotMadeWithValuesTheChecksRefuse)
{
    SilentObserver observer;
    ScanOptions options;
    options.exclude = {"("};
    // No scan is started, so a null report writer is enough here.
    EXPECT_THROW(ScanEngine(observer, nullptr, options), OptionsError);
}

}  // namespace
}  // namespace pelmox

namespace pelmox {
namespace {

// The host is the key by which probes are spaced, so case, user and port must not split one host
// into several. The brackets of an IPv6 address stay. A URL without a host, or with an unclosed
// bracket, gives an empty text.
TEST(ExternalHost, IsTheLowerCaseHostWithoutUserOrPort)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"http://Example.COM/a", "example.com"},
        {"https://user:pw@example.com:8443/a?q", "example.com"},
        {"http://[::1]:8080/", "[::1]"},
        {"http://127.0.0.2:5000", "127.0.0.2"},
        {"mailto:someone@example.com", ""},
        {"http://[::1/", ""},
    };
    for (const auto& [url, host] : cases) EXPECT_EQ(host_of(url), host) << url;
}

// The probes' order and pace with a stand-in probe that records when each link was asked.
class ExternalProbeOrder : public ::testing::Test {
protected:
    using Clock = ExternalProbes::Clock;
    // Long enough to tell a kept gap from none, short enough to wait for in a test.
    static constexpr auto kGap = std::chrono::milliseconds(150);

    // A probe of one request, answered 200, that records when it was sent.
    class OneRequest : public RequestSteps {
    public:
        OneRequest(std::string url, ExternalProbeOrder& test) : url_(std::move(url)), test_(test) {}
        [[nodiscard]] bool done() const override { return sent_; }
        [[nodiscard]] const std::string& next_url() const override { return url_; }
        // Sending only notes the URL and the time. It also makes done() true, so each link costs
        // exactly one request.
        void send_next() noexcept override
        {
            test_.asked.push_back({url_, Clock::now()});
            sent_ = true;
        }
        [[nodiscard]] StatusValue status() const override { return StatusValue{200}; }

    private:
        std::string url_;
        ExternalProbeOrder& test_;
        bool sent_ = false;
    };

    // The scheduler works on the fixture's own members: the probes add to asked, and the result
    // callback adds each finished position to found. A test can set stop after this call and the
    // scheduler sees it. The fixture outlives the object made here, which is local to each test.
    ExternalProbes probes_of()
    {
        return ExternalProbes(
            links, kGap, [this](std::string_view url) { return std::make_unique<OneRequest>(std::string(url), *this); },
            [this](std::size_t position, std::string_view, const StatusValue&) { found.push_back(position); }, wait,
            stop);
    }
    void link(const std::string& url) { (void)links.insert(url); }
    [[nodiscard]] std::vector<std::string> asked_urls() const
    {
        std::vector<std::string> urls;
        for (const auto& [url, at] : asked) urls.push_back(url);
        return urls;
    }
    // The least time between two requests to the host of `prefix`.
    [[nodiscard]] Clock::duration least_gap(const std::string& prefix) const
    {
        // With fewer than two matching requests this maximum is returned and passes any lower
        // bound, so a test must also check which URLs were asked.
        Clock::duration least = Clock::duration::max();
        std::optional<Clock::time_point> last;
        for (const auto& [url, at] : asked) {
            // The prefix is compared with the URL as written, so a different case or scheme does
            // not match even for the same host.
            if (!url.starts_with(prefix)) continue;
            if (last) least = std::min(least, at - *last);
            last = at;
        }
        return least;
    }

    UrlSet links;
    InterruptibleWait wait;
    std::atomic<bool> stop{false};
    std::vector<std::pair<std::string, Clock::time_point>> asked;
    std::vector<std::size_t> found;
};

// The positions are a/1 = 0, a/2 = 1, b/1 = 2, mailto = 3, a/3 = 4 and B/2 = 5. Without waiting
// each host gives one link: 0 and 2. After a gap come 1 and 5, as B.test with its port is the same
// host as b.test, and after another gap 4. The mailto link has no host and is never asked, so 3 is
// missing from the results, yet it does not keep done() from becoming true.
TEST_F(ExternalProbeOrder, TakesHostsInTurnAndKeepsEachHostsGap)
{
    for (const char* url : {"http://a.test/1", "http://a.test/2", "http://b.test/1", "mailto:x@a.test",
                            "http://a.test/3", "https://B.test:8443/2"})
        link(url);
    ExternalProbes probes = probes_of();
    for (std::size_t i = 0; i < links.size(); ++i) probes.add(i);

    probes.probe_due();
    EXPECT_EQ(asked_urls(), (std::vector<std::string>{"http://a.test/1", "http://b.test/1"}))
        << "without waiting, one link per host";
    EXPECT_TRUE(probes.probe_all());

    EXPECT_EQ(asked_urls(), (std::vector<std::string>{"http://a.test/1", "http://b.test/1", "http://a.test/2",
                                                      "https://B.test:8443/2", "http://a.test/3"}));
    EXPECT_EQ(found, (std::vector<std::size_t>{0, 2, 1, 5, 4}));
    EXPECT_GE(least_gap("http://a.test"), kGap);
    EXPECT_TRUE(probes.done());
}

TEST_F(ExternalProbeOrder, AHostTheWalkJustAskedWaitsItsGap)
{
    link("http://site.test:8080/elsewhere");
    link("http://other.test/");
    ExternalProbes probes = probes_of();
    // Names the host without a port, while the link has port 8080: the gap belongs to the host. It
    // counts from this request, so the first link to site.test has to wait although no probe has
    // gone there.
    probes.note_request("site.test");
    probes.add(0);
    probes.add(1);

    // Does not wait for a host that is not yet due, so only the other one is asked and a link
    // remains.
    probes.probe_due();
    EXPECT_EQ(asked_urls(), (std::vector<std::string>{"http://other.test/"}));
    EXPECT_FALSE(probes.done());
}

TEST_F(ExternalProbeOrder, StopEndsTheWaitWithLinksLeft)
{
    link("http://a.test/1");
    link("http://a.test/2");
    ExternalProbes probes = probes_of();
    probes.add(0);
    probes.add(1);
    // Sends the first link, which leaves the second waiting for the host's gap.
    probes.probe_due();
    // The flag is set before the wake, so that whatever wakes finds it set.
    stop = true;
    wait.wake();

    // False tells the caller that links were left unasked.
    EXPECT_FALSE(probes.probe_all());
    EXPECT_EQ(asked_urls(), (std::vector<std::string>{"http://a.test/1"}));
    EXPECT_FALSE(probes.done());
}

}  // namespace
}  // namespace pelmox
