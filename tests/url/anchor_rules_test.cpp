// The rules of a link's fragment, and the names and text the harvest gathers from the
// same parse as the links.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/anchor_rules.h"
#include "url/link_harvest.h"

namespace pelmox {
namespace {

using Names = std::vector<std::string>;

// The fragment is compared decoded and without regard to case: "%74op" is "top", since %74 is "t",
// while "topic" is a name because the whole text must match. A slash or "!" rules out a name only
// at the start, so "a/b" still is one.
TEST(AnchorRules, TellsWhatAFragmentAsksFor)
{
    struct Case {
        const char* fragment;
        FragmentKind kind;
    };
    const Case cases[] = {
        {"", FragmentKind::top},
        {"top", FragmentKind::top},
        {"ToP", FragmentKind::top},
        {"%74op", FragmentKind::top},
        {"topic", FragmentKind::name},
        {"section-2", FragmentKind::name},
        {"/route/a", FragmentKind::not_a_name},
        {"!route", FragmentKind::not_a_name},
        {"!/route", FragmentKind::not_a_name},
        {":~:text=Chapter", FragmentKind::not_a_name},
        {"intro:~:text=Chapter", FragmentKind::name},
        {"a/b", FragmentKind::name},
    };
    for (const Case& c : cases) EXPECT_EQ(fragment_kind(c.fragment), c.kind) << c.fragment;
    // What precedes ":~:" is the element's name. With nothing before it, as in ":~:text=Chapter"
    // above, there is no name to look for.
    EXPECT_EQ(element_part("intro:~:text=x"), "intro");
    EXPECT_EQ(element_part("intro"), "intro");
}

TEST(AnchorRules, FindsTheFragmentOfAResolvedLink)
{
    // The first "#" starts the fragment and later ones belong to it. An empty fragment differs
    // from none: "a#" gives "", which asks for the top, and "a" gives no value.
    EXPECT_EQ(fragment_of("http://site.test/a#b"), "b");
    EXPECT_EQ(fragment_of("http://site.test/a#"), "");
    EXPECT_EQ(fragment_of("http://site.test/a#b#c"), "b#c");
    EXPECT_FALSE(fragment_of("http://site.test/a").has_value());
}

TEST(AnchorRules, DecodesAsBrowsersDecodeFragments)
{
    struct Case {
        const char* fragment;
        std::string decoded;
    };
    // Decoding is a single pass, so "%2541" gives "%41" and not "A", and a "%" without two hex
    // digits stays as it is. The expected strings are split before "b" because a C++ hex escape
    // would otherwise take that letter as another digit.
    const Case cases[] = {
        {"plain", "plain"},
        {"caf%C3%A9", "caf\xC3\xA9"},
        {"caf%c3%a9", "caf\xC3\xA9"},
        {"a%20b", "a b"},
        {"100%", "100%"},
        {"%zz%4", "%zz%4"},
        {"%2541", "%41"},
        // A byte that begins no UTF-8 sequence, a sequence cut short, an overlong form and a
        // surrogate: one U+FFFD for each maximal part, as a browser's decoder gives.
        {"a%FFb", "a\xEF\xBF\xBD" "b"},
        {"a%E2%82b", "a\xEF\xBF\xBD" "b"},
        {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_fragment(c.fragment), c.decoded) << c.fragment;
}

// A `name` counts only on an HTML <a>, not on the <div> or the SVG <a>, whereas an `id` counts on
// any rendered element, even a <div> inside a <select>. Template and noscript content and empty
// ids are left out.
TEST(HarvestNames, GathersIdsAndANamesOfTheRenderedDocumentOnce)
{
    const std::string html = R"(<html><head><meta id="in-head"></head><body>
        <h2 id="intro">Intro</h2><a name="legacy"></a><a id="both" name="both"></a>
        <div name="not-an-anchor"></div><svg><circle id="dot"/><a name="svg-a"/></svg>
        <template><p id="inert"></p></template><noscript><p id="unrendered"></p></noscript>
        <p id="">empty</p><p ID="Upper">x</p><p id="intro">again</p>
        <select><option id="option"></option><div id="in-select"></div></select>
        <a href="/x" id="caf&eacute;">link</a></body></html>)";
    const PageHarvest harvest = harvest_page(html, {.names = true});
    // Names come back sorted by byte, so "Upper" precedes the lowercase ones, and without repeats:
    // "intro" occurs twice in the page, and "both" is an id and a name at once.
    EXPECT_EQ(harvest.names, (Names{"Upper", "both", "caf\xC3\xA9", "dot", "in-head", "in-select", "intro", "legacy",
                                    "option"}));
    EXPECT_EQ(harvest.links, (Names{"/x"}));
    // Names are gathered only on request; the same page yields none with default options.
    EXPECT_TRUE(harvest_page(html, {}).names.empty());
}

// The source has no space between </h1> and <p>, yet the text reads "found The", so the boundary
// between blocks must yield one. The title is kept apart from the text.
TEST(HarvestText, GivesTheTitleAndTheVisibleTextWithSpacesCollapsed)
{
    const std::string html = R"(<html><head><title>  Not
        found </title><style>p { color: red }</style><script>var x = 1;</script></head>
        <body><h1>Page   not found</h1><p>The page <b>/gone</b>
        is not here.</p><script>document.title = 'x';</script><template>inert</template>
        <noscript>enable scripts</noscript></body></html>)";
    const PageHarvest harvest = harvest_page(html, {.text = true});
    EXPECT_EQ(harvest.title, "Not found");
    EXPECT_EQ(harvest.text, "Page not found The page /gone is not here.");

    // The text is 100 bytes over the limit and must be cut to exactly the limit; one-byte letters
    // keep the cut from falling inside a character.
    const PageHarvest long_page = harvest_page("<p>" + std::string(kMostPageTextBytes + 100, 'x') + "</p>", {.text = true});
    EXPECT_EQ(long_page.text.size(), kMostPageTextBytes);
}

}  // namespace
}  // namespace pelmox
