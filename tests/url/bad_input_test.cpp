// Any byte string, any size: no crash, no hang, no read out of bounds (run these under
// AddressSanitizer too), and no failure but UrlError and HarvestError.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "failure_of.h"
#include "repeat.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

using namespace std::literals;
using test::repeat;

// Short texts built mostly of the bytes that URL and HTML syntax care about, some of them
// NUL, control, invalid UTF-8 or any byte at all.
std::string random_text(std::mt19937& random, std::string_view alphabet, std::size_t max_length)
{
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string text;
    for (std::size_t i = length(random); i > 0; --i)
        text.push_back(percent(random) < 10 ? static_cast<char>(any_byte(random)) : alphabet[pick(random)]);
    return text;
}

TEST(BadInput, UrlRulesTakeAnyBytesAndFailOnlyWithUrlError)
{
    std::mt19937 random(20261215);
    constexpr std::string_view kUrlBytes = "[]:/?#@%.\\;= \t\n\r\0aAvV019fe:/[]http:s/"sv;
    const std::vector<std::string> pages{"https://site.test/docs/guide", "http://[::1]:8080/a/b?q#f", "https://site.test",
                                         "site.test", "ftp://x/y", ""};
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = (i % 3 == 0 ? "http://"s : ""s) + random_text(random, kUrlBytes, 40);
        const std::string normal = normalize_url(text);
        ASSERT_EQ(normalize_url(normal), normal);
        ASSERT_EQ(normal.find('#'), std::string::npos);
        ASSERT_TRUE(normal.empty() || normal.back() != '/');
        try {
            (void)is_file_url(text);
            (void)authority_of(text);
        } catch (const UrlError&) {
        }
        const std::string& page = pages[static_cast<std::size_t>(i) % pages.size()];
        try {
            const std::string resolved = resolve_link(page, text);
            ++accepted;
            if (page.starts_with("http")) {
                ASSERT_EQ(resolved.find_first_of("\t\n\r"), std::string::npos) << resolved;
            }
            (void)authority_of(normalize_url(resolved));
        } catch (const UrlError&) {
        }
    }
    EXPECT_GT(accepted, 10000);  // the generator makes mostly acceptable links
}

TEST(BadInput, NulBytesAndInvalidUtf8AreBytesLikeAnyOther)
{
    EXPECT_EQ(normalize_url("https://a\0b/c\0/#x"s), "https://a\0b/c\0"s);
    EXPECT_EQ(authority_of("https://a\0b/c"s), "a\0b"s);
    EXPECT_FALSE(is_file_url("https://a/b.p\0f"s));
    EXPECT_TRUE(is_file_url("https://a/\xff.pdf"s));
    EXPECT_EQ(resolve_link("https://site.test/d/p", "x\0y\xff\xfe/z#\x80"s), "https://site.test/d/x%00y%FF%FE/z#%80");
    EXPECT_EQ(resolve_link("https://site.test/d/p", "\0\x1f /x\0"s), "https://site.test/x");  // C0 at the ends goes
    // Gumbo hands back U+FFFD for a NUL or an invalid byte in a value.
    EXPECT_EQ(harvest_links("\0<a href=\"x\0y\">t</a><img src=\"\xff\">"s),
              (std::vector<std::string>{"x\xEF\xBF\xBDy", "\xEF\xBF\xBD"}));
}

TEST(BadInput, ErrorMessagesStayShortAndWholeCharacters)
{
    const std::string link = "https://[" + repeat("\xC3\xA9", 5000) + "/";
    const std::optional<std::string> message =
        test::failure_of<UrlError>([&] { (void)resolve_link("https://site.test", link); });
    ASSERT_TRUE(message.has_value()) << "accepted";
    EXPECT_LT(message->size(), 300u);
    EXPECT_TRUE(message->ends_with("\xC3\xA9\xE2\x80\xA6")) << *message;  // "é…"
}

TEST(BadInput, HarvestTakesAnyBytesAndReturnsOnlyNonEmptyValues)
{
    std::mt19937 random(4242);
    constexpr std::string_view kHtmlBytes =
        "<<<>>>/=\"\"'' \n\0&;#x&amp;aAhrefsrcimgscriptlinkA<a href=<img src=<!--<template><svg><table><td>"
        "</</></a><p><b><noscript><script>"sv;
    for (int i = 0; i < 3000; ++i) {
        const std::string html = random_text(random, kHtmlBytes, 400);
        try {
            for (const std::string& value : harvest_links(html)) ASSERT_FALSE(value.empty());
        } catch (const HarvestError& error) {
            FAIL() << "gave up on a small page: " << error.what();
        }
    }
}

TEST(BadInput, DeepNestingNeitherOverflowsTheStackNorGivesUp)
{
    // gumbo_destroy_output recurses per level and overflows at about 260,000 of them.
    const std::string html = repeat("<span>", 1'000'000) + "<a href=\"/deep\">d</a>" + repeat("</span>", 10);
    EXPECT_EQ(harvest_links(html), (std::vector<std::string>{"/deep"}));
}

TEST(BadInput, MarkupThatIsQuadraticForGumboMakesTheParserGiveUpInTime)
{
    // 200,000 unclosed <div> (1 MB) would take gumbo about 2 minutes; the budget is 2 s of
    // CPU time plus 1 s per MB.
    const std::string html = repeat("<div>", 200'000) + "<a href=/x>";
    const auto start = std::chrono::steady_clock::now();
    const std::string failure = test::failure_of<HarvestError>([&] { (void)harvest_links(html); }).value_or("(parsed)");
    EXPECT_NE(failure.find("the HTML parser gave up"), std::string::npos) << failure;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// The parse of a page holds no more memory than its bound: a page whose tree would take
// more makes the parser give up, with its memory freed, and the next parse of the same
// page with room enough goes through.
TEST(BadInput, MarkupThatHoldsTooMuchMemoryMakesTheParserGiveUp)
{
    const std::string html = repeat("<a href=x>", 100'000);  // 1 MB; gumbo holds about 40 MB
    const std::string failure =
        test::failure_of<HarvestError>([&] { (void)harvest_links(html, std::size_t{8} << 20); }).value_or("(parsed)");
    EXPECT_EQ(failure, "the HTML parser gave up: parsing the page source (1000000 bytes) took more than 8 MiB of memory");
    EXPECT_EQ(harvest_links(html).size(), 100'000u);
}

TEST(BadInput, LargePagesAndHugeLinksGoThrough)
{
    std::string page = "<html><body>";
    for (int i = 0; i < 100'000; ++i)
        page += "<p>" + repeat("text ", 16) + "<a href=\"/p/" + std::to_string(i) + "\">" + std::to_string(i) + "</a></p>";
    ASSERT_GT(page.size(), 10'000'000u);
    const std::vector<std::string> links = harvest_links(page);
    ASSERT_EQ(links.size(), 100'000u);
    EXPECT_EQ(links.front(), "/p/0");
    EXPECT_EQ(links.back(), "/p/99999");

    const std::string link = repeat("x/../", 2'000'000) + "end";
    EXPECT_EQ(resolve_link("https://site.test/docs/guide", link), "https://site.test/docs/end");
    const std::string host = repeat("h", 10'000'000);
    EXPECT_EQ(authority_of("https://" + host + "/x.pdf"), host);
}

TEST(BadInput, RulesAndHarvestRunOnSeveralThreadsAtOnce)
{
    const std::string html = "<a href=\"a.html\">a</a><img src=\"/b.png\"><script src=\"//c.test/c.js\"></script>";
    const std::vector<std::string> expected{"https://site.test/docs/a.html", "https://site.test/b.png",
                                            "https://c.test/c.js"};
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 300; ++round) {
                std::vector<std::string> resolved;
                for (const std::string& raw : harvest_links(html))
                    resolved.push_back(resolve_link("https://site.test/docs/guide", raw));
                if (resolved != expected) ++mismatches[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace pelmox
