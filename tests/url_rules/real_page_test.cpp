// What a real page throws at the rules, run through them as the crawl loop books a
// page's links: harvest, then per value resolve, normalise and compare the
// authority with the start text's, until a value fails.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url_rules.h"

namespace pelmox {
namespace {

struct Booking {
    std::vector<std::string> queued;
    std::vector<std::string> external;
    std::string issue;  // the message of the value that ended the page, if one did
};

Booking book_page(const std::string& start_text, const std::string& page_url, const std::string& html)
{
    const std::string base_domain = authority_of(start_text);
    Booking booking;
    try {
        for (const std::string& raw : harvest_links(html)) {
            std::string link = normalize_url(resolve_link(page_url, raw));
            (authority_of(link) == base_domain ? booking.queued : booking.external).push_back(std::move(link));
        }
    } catch (const std::exception& error) {
        booking.issue = error.what();
    }
    return booking;
}

TEST(RealPage, BooksMessyLinksAsAVisitorReachesThem)
{
    const std::string html =
        "<!DOCTYPE html><html lang=\"de\"><head><meta charset=\"utf-8\">"
        "<title>Caf\xC3\xA9 M\xC3\xBCller \xE2\x80\x93 Speisekarte</title>"
        "<link rel=\"stylesheet\" href=\"/static/site.css?v=3\"></head><body>\n"
        "<nav><a href=\"/docs/\n\t\tintro.html\">Einf\xC3\xBChrung</a>\n"  // a newline inside the value
        "<a href=\" ../Speisekarte/K\xC3\xA4se Kuchen.html \">K\xC3\xA4se</a>\n"
        "<a href=\"mailto:Jane Doe <jane@cafe.test>?subject=Tisch f\xC3\xBCr 2\">Mail</a>\n"
        "<a href=\"https://WWW.cafe.test/\">www</a>\n"
        "<img src=\"&#x2F;img/logo.svg#dark\" alt=\"Logo\"></nav>\n"
        "<p>Unser Kaffee \xE2\x98\x95 kostet 3&nbsp;&euro;.</p><a href=\"#top\">nach oben</a>"
        "</body></html>";
    const Booking booking = book_page("https://cafe.test/", "https://cafe.test/menu/today", html);
    EXPECT_EQ(booking.issue, "");
    EXPECT_EQ(booking.queued, (std::vector<std::string>{
                                  "https://cafe.test/static/site.css?v=3",
                                  "https://cafe.test/docs/intro.html",
                                  "https://cafe.test/Speisekarte/K%C3%A4se%20Kuchen.html",
                                  "https://cafe.test/img/logo.svg",
                                  "https://cafe.test/menu/today",
                              }));
    EXPECT_EQ(booking.external, (std::vector<std::string>{
                                    "mailto:Jane Doe <jane@cafe.test>?subject=Tisch f\xC3\xBCr 2",
                                    "https://WWW.cafe.test",
                                }));
}

// The fifth value has a '[' without ']' in its authority: four booked, then one issue.
TEST(RealPage, AMalformedFifthLinkEndsThePageAfterFourBooked)
{
    const std::string html = R"(<head><link rel="icon" href="/favicon.ico"></head><body>
        <a href="/one">1</a><a href="https://other.test/two">2</a><img src="three.png">
        <a href="http://[2001:db8::1/admin">bad</a>
        <a href="/six">6</a><a href="http://[v1.x">never looked at</a></body>)";
    const Booking booking = book_page("https://site.test", "https://site.test/blog/post", html);
    EXPECT_EQ(booking.queued, (std::vector<std::string>{"https://site.test/favicon.ico", "https://site.test/one",
                                                        "https://site.test/blog/three.png"}));
    EXPECT_EQ(booking.external, (std::vector<std::string>{"https://other.test/two"}));
    EXPECT_EQ(booking.issue, "'[' without ']' in URL authority: [2001:db8::1");
}

}  // namespace
}  // namespace pelmox
