// The soft-404 check's rules: the address asked, and when two pages are the same page.

#include <gtest/gtest.h>

#include "url/soft_404_rules.h"

namespace pelmox {
namespace {

TEST(Soft404Rules, AsksUnderTheStartUrlsDirectory)
{
    struct Case {
        const char* start;
        const char* address;
    };
    const Case cases[] = {
        {"http://site.test", "http://site.test/TOKEN"},
        {"http://site.test/", "http://site.test/TOKEN"},
        {"http://site.test/docs/", "http://site.test/docs/TOKEN"},
        {"http://site.test/docs/index.html?lang=en#top", "http://site.test/docs/TOKEN"},
        {"https://site.test:8443/a/b", "https://site.test:8443/a/TOKEN"},
    };
    for (const Case& c : cases) EXPECT_EQ(soft_404_address(c.start, "TOKEN"), c.address) << c.start;
}

TEST(Soft404Rules, TheSamePageEvenWithItsOwnAddressAndATokenInIt)
{
    const auto page = [](const char* url, const char* title, const std::string& text) {
        return likeness_of(url, title, text);
    };
    const std::string words = "Sorry We looked everywhere but found nothing at this address Try the search or the "
                              "home page Our shop is open every day";
    const PageLikeness asked =
        page("http://s.test/a1b2c3d4e5", "Not found: a1b2c3d4e5", "No page at /a1b2c3d4e5. " + words + " Ref 1187");
    // Its own path echoed, in title and text, percent-decoded, and a reference of its own.
    EXPECT_TRUE(same_page(asked, page("http://s.test/old%20page", "Not found: old page",
                                      "No page at /old page. " + words + " Ref 2203")));
    EXPECT_TRUE(same_page(asked, page("http://s.test/shop/gone", "Not found: gone",
                                      "No page at /shop/gone. " + words + " Ref 9")));
    // Another title, or another text, is another page.
    EXPECT_FALSE(same_page(asked, page("http://s.test/tea", "Tea", "No page at /tea. " + words + " Ref 1187")));
    EXPECT_FALSE(same_page(asked, page("http://s.test/tea", "Not found: tea",
                                       "Green tea and black tea, from the hills, picked by hand each spring")));
    // Half the words in common is not enough.
    EXPECT_FALSE(same_page(asked, page("http://s.test/tea", "Not found: tea",
                                       "No page at /tea. Sorry We looked everywhere but found nothing")));
}

}  // namespace
}  // namespace pelmox
