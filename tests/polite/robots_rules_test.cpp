// robots.txt as RFC 9309 reads it, from tables: a file, the crawler's product token,
// and whether each URL of the site may be visited.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "polite/robots_rules.h"

namespace pelmox {
namespace {

// Feeds robots.txt texts straight to the parser and asks the parsed rules for verdicts, with no
// server involved. Each table row is parsed once for one product token, and the result is then
// asked about every path in the row, so a verdict must not depend on the ones before it. The tests
// after the table call the functions directly for what such rows leave out: patterns and paths of
// great length, the cap on kept rules, the crawl delay, the product token and the rule set that
// disallows everything.
struct RobotsCase {
    const char* name;
    // The raw bytes of the file: rows also put a byte order mark, bare carriage returns and
    // unencoded UTF-8 here.
    std::string file;
    std::string token;
    // A query is part of the string too, and an empty string gives a URL that ends at the port.
    std::vector<std::pair<std::string, bool>> allowed;  // path after the authority, verdict
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of RobotsCase; without it a failure would show the struct as a dump of bytes.
void PrintTo(const RobotsCase& c, std::ostream* out) { *out << c.name; }

class RobotsVerdicts : public ::testing::TestWithParam<RobotsCase> {};

TEST_P(RobotsVerdicts, DecideEachUrl)
{
    const RobotsCase& c = GetParam();
    const RobotsRules rules = parse_robots(c.file, c.token);
    for (const auto& [path, expected] : c.allowed) {
        // All paths of a row share one EXPECT line, so the trace is what tells which of them
        // failed.
        SCOPED_TRACE(path);
        EXPECT_EQ(robots_allow_url(rules, "http://site.test:8080" + path), expected);
    }
}

// The longest matching rule decides: "/shop/public/secret/x" matches patterns of 5, 12 and 19
// characters, and the last one, a Disallow, wins. "/page" matches an Allow and a Disallow of equal
// length, so it is allowed. Parts between wildcards may not share characters: "/p*ab*ab$" needs
// two separate "ab", so it takes "/pabab" but not "/pab". A "$" is an anchor only at the end of a
// pattern, as "/s$t" shows. The row's name becomes the test's name, so it must be unique and hold
// no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Files, RobotsVerdicts,
    ::testing::Values(
        RobotsCase{"LongestMatchWinsAndAllowWinsTies",
                   "User-agent: *\n"
                   "Disallow: /shop\n"
                   "Allow: /shop/public\n"
                   "Disallow: /shop/public/secret\n"
                   "Allow: /page\n"
                   "Disallow: /page\n",
                   "PelmoxBot",
                   {{"/shop", false}, {"/shop/cart", false}, {"/shopping", false}, {"/shop/public", true},
                    {"/shop/public/a?b=c", true}, {"/shop/public/secret/x", false}, {"/page", true},
                    {"/other", true}, {"", true}, {"/robots.txt", true}}},
        RobotsCase{"WildcardsAndTheEndAnchor",
                   "User-agent: *\n"
                   "Disallow: /*.pdf$\n"
                   "Disallow: /*/private/\n"
                   "Disallow: /search?*q=\n"
                   "Disallow: /**/tmp*\n",
                   "PelmoxBot",
                   {{"/doc.pdf", false}, {"/a/b/doc.pdf", false}, {"/doc.pdf?download=1", true},
                    {"/doc.pdfs", true}, {"/x/private/y", false}, {"/private/y", true},
                    // Stored without its trailing slash, as the site wrote it with one.
                    {"/x/private", false}, {"/x/privateer", true},
                    {"/search?lang=en&q=cats", false}, {"/search?lang=en", true}, {"/a/b/tmp-1", false}}},
        RobotsCase{"WildcardPartsThatOverlapWhatTheyFollow",
                   "User-agent: *\n"
                   "Disallow: /*aab\n"
                   "Disallow: /p*ab*ab$\n"
                   "Disallow: /q*ab*b$\n"
                   "Disallow: /r*$\n"
                   "Disallow: /s$t\n",
                   "PelmoxBot",
                   {{"/aaab", false}, {"/xaaabx", false}, {"/abab", true}, {"/pabab", false}, {"/pab", true},
                    {"/pababx", true}, {"/pabxab", false}, {"/qab", true}, {"/qabb", false}, {"/qabab", false},
                    {"/r", false}, {"/rx", false}, {"/s$t", false}, {"/s$tu", false}, {"/s", true}}},
        RobotsCase{"AnEndAnchorAloneKeepsOnlyTheRoot",
                   "User-agent: *\nAllow: /$\nDisallow: /\n",
                   "PelmoxBot",
                   {{"", true}, {"/a", false}, {"/?q=1", false}, {"/robots.txt", true}}},
        RobotsCase{"TheGroupNamingOurTokenIgnoringCaseElseStar",
                   "User-agent: *\nDisallow: /\n\n"
                   "User-agent: OtherBot\nDisallow: /other\n\n"
                   "User-agent: pelmoxbot\nDisallow: /mine\n",
                   "PelmoxBot",
                   {{"/mine", false}, {"/mine/x", false}, {"/other", true}, {"/x", true}}},
        RobotsCase{"NoTokenOfOursObeysStar",
                   "User-agent: *\nDisallow: /\n\nUser-agent: pelmoxbot\nAllow: /\n",
                   "",
                   {{"/x", false}, {"", false}}},
        RobotsCase{"AnotherTokenObeysStar",
                   "User-agent: *\nDisallow: /private\n\nUser-agent: pelmoxbot\nDisallow: /\n",
                   "SomeBot",
                   {{"/x", true}, {"/private/a", false}}},
        RobotsCase{"OurGroupsAreCombinedAndUserAgentLinesGroupUntilARule",
                   "User-agent: a-bot\n"
                   "User-agent: PelmoxBot/2.1\n"
                   "Disallow: /one\n"
                   "User-agent: c-bot\n"
                   "Disallow: /two\n\n"
                   "User-agent: PELMOXBOT\n"
                   "Crawl-delay: 3\n"
                   "User-agent: *\n"
                   "Disallow: /three\n",
                   "PelmoxBot",
                   {{"/one", false}, {"/two", true}, {"/three", true}, {"/four", true}}},
        RobotsCase{"OurGroupWithoutRulesAllowsAllThatStarForbids",
                   "User-agent: *\nDisallow: /\n\nUser-agent: PelmoxBot\n",
                   "PelmoxBot",
                   {{"/x", true}}},
        RobotsCase{"NoGroupForUsAndNoStarAllowsAll",
                   "User-agent: OtherBot\nDisallow: /\n",
                   "PelmoxBot",
                   {{"/x", true}}},
        RobotsCase{"PercentEncodingComparedAsTheRfcSays",
                   "User-agent: *\n"
                   "Disallow: /foo/bar/\xE3\x83\x84\n"
                   "Disallow: /%62%61%7A\n"
                   "Disallow: /a%2fb\n"
                   "Disallow: /caf%c3%a9\n"
                   "Disallow: /with space\n",
                   "PelmoxBot",
                   {{"/foo/bar/%E3%83%84", false}, {"/foo/bar/%e3%83%84", false}, {"/%66oo/bar/%E3%83%84", false},
                    {"/baz", false}, {"/ba%7a", false}, {"/a/b", true}, {"/a%2Fb", false},
                    {"/caf%C3%A9", false}, {"/caf\xC3\xA9", false}, {"/cafe", true}, {"/with%20space", false}}},
        RobotsCase{"LenientAboutTheFilesLayout",
                   "\xEF\xBB\xBF"
                   "Disallow: /early\r\n"
                   "user-AGENT : * # everyone\r\n"
                   "Sitemap: http://site.test/sitemap.xml\r\n"
                   "DISALLOW:/a # a comment\r"
                   "disallow:\r\n"
                   "Allow:\n"
                   "a line without a colon\n"
                   "Unknown-key: /x\n"
                   "Disallow: b\n",
                   "PelmoxBot",
                   {{"/early", true}, {"/a", false}, {"/a/x", false}, {"/b", false}, {"/x", true}}}),
    [](const ::testing::TestParamInfo<RobotsCase>& info) { return std::string(info.param.name); });

// A match reads the path once a part of the pattern: a pattern as long as the file
// allows against a path of a megabyte, where matching by backtracking would take the
// product of their lengths (hours), is decided at once.
TEST(RobotsVerdict, CostsTimeLinearInThePathAndThePattern)
{
    const std::string part(200'000, 'a');
    // The first rule wants a "b" after its 200,000 letters, and no path below has one, so it can
    // only be rejected after a search. The second has to find its letters at the very end of the
    // path.
    const RobotsRules rules = parse_robots("User-agent: *\nDisallow: /*" + part + "b\nDisallow: /*" + part + "$\n", "x");
    // Both long patterns must have survived parsing, or the verdicts below would say nothing about
    // matching them.
    ASSERT_EQ(rules.rules.size(), 2u);
    // Trying the 200,000 letters afresh at each of a million positions would take about 2 * 10^11
    // comparisons for one rule. No time is asserted, so a slow matcher shows up as a test that
    // does not finish.
    const std::string path = "/" + std::string(1'000'000, 'a');
    EXPECT_FALSE(robots_allow(rules, path)) << "the second rule matches";
    // The "c" at the end defeats the anchored rule, and the other one still lacks its "b", so
    // nothing matches and the path is allowed.
    EXPECT_TRUE(robots_allow(rules, path + "c"));
}

// Of the rules that apply, the first kMostRobotsRules are kept and the others counted.
TEST(RobotsRulesKept, AreTheFirstOnesUpToTheCap)
{
    std::string file = "User-agent: *\n";
    // The numbers run from 0 to the cap plus 1, which leaves exactly two rules over. The "$" keeps
    // a short number from matching a longer one: without it "/r1" would also forbid "/r10", and a
    // path whose own rule was dropped could still be refused.
    for (std::size_t i = 0; i < kMostRobotsRules + 2; ++i) file += "Disallow: /r" + std::to_string(i) + "$\n";
    // This group comes after the cap has been used up by another group's rules, and its single
    // rule must still be kept for its own bot.
    file += "User-agent: PelmoxBot\nDisallow: /mine\n";
    const RobotsRules everyone = parse_robots(file, "SomeBot");
    EXPECT_EQ(everyone.rules.size(), kMostRobotsRules);
    EXPECT_EQ(everyone.dropped, 2u);
    EXPECT_FALSE(robots_allow_url(everyone, "http://site.test/r0"));
    // The edge of the cap: the rule numbered cap minus 1 is the last one kept, and the next number
    // has lost its rule, so its URL is allowed.
    EXPECT_FALSE(robots_allow_url(everyone, "http://site.test/r" + std::to_string(kMostRobotsRules - 1)));
    EXPECT_TRUE(robots_allow_url(everyone, "http://site.test/r" + std::to_string(kMostRobotsRules)));
    const RobotsRules ours = parse_robots(file, "PelmoxBot");
    EXPECT_EQ(ours.rules.size(), 1u);
    EXPECT_EQ(ours.dropped, 0u) << "only the groups that apply count";
}

TEST(RobotsCrawlDelay, ComesFromTheGroupThatApplies)
{
    // The larger value stands before the smaller one, so a parser that let the last line win would
    // give 1 and fail.
    const std::string file =
        "User-agent: *\nCrawl-delay: 7\n\n"
        "User-agent: PelmoxBot\nCrawl-delay: 2.5\nCrawl-delay: 1\nDisallow: /x\n\n"
        "User-agent: broken-bot\nCrawl-delay: soon\n";
    EXPECT_EQ(parse_robots(file, "pelmoxbot").crawl_delay, 2.5) << "the largest of the group's";
    EXPECT_EQ(parse_robots(file, "someone").crawl_delay, 7.0);
    // The bot's own group applies although its value is not a number, so the result is no delay at
    // all and not the 7 seconds of the star group.
    EXPECT_EQ(parse_robots(file, "broken-bot").crawl_delay, std::nullopt);
    // A negative delay is ignored like an unreadable one, and does not turn into zero.
    EXPECT_EQ(parse_robots("User-agent: *\nCrawl-delay: -1\n", "x").crawl_delay, std::nullopt);
}

TEST(RobotsProductToken, IsTheLeadingNameOfTheUserAgent)
{
    // Blanks in front are skipped, then letters, "-" and "_" are taken up to the first other
    // character, such as the "/" in "PelmoxBot/2.0". A digit ends the name as well, so "42bot"
    // gives an empty token, and with an empty token parse_robots falls back to the star group.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"PelmoxBot/2.0 (+https://pelmox.test/bot)", "PelmoxBot"},
        {"  my_crawler-x 1.0", "my_crawler-x"},
        {"Mozilla/5.0 (X11; Linux x86_64)", "Mozilla"},
        {"42bot", ""},
        {"", ""},
    };
    for (const auto& [agent, token] : cases) EXPECT_EQ(robots_product_token(agent), token) << agent;
}

TEST(RobotsDisallowAll, LeavesOnlyRobotsTxt)
{
    const RobotsRules rules = robots_disallow_all();
    // The start page without any path has to be refused too, not only URLs with something after
    // the host.
    EXPECT_FALSE(robots_allow_url(rules, "http://site.test"));
    EXPECT_FALSE(robots_allow_url(rules, "http://site.test/a?b"));
    EXPECT_TRUE(robots_allow_url(rules, "http://site.test/robots.txt"));
}

}  // namespace
}  // namespace pelmox
