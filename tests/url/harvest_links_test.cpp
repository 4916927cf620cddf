// The link harvest: which elements and attributes count, in what order, and what comes
// back of their values.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url/url_rules.h"

namespace pelmox {
namespace {

using Links = std::vector<std::string>;

TEST(HarvestLinks, YieldsTheFourKindsInDocumentOrder)
{
    const std::string html = R"(<!doctype html><html><head>
        <link rel="stylesheet" href="/style.css"><script src="/app.js"></script></head>
        <body><a href="/one">1</a><img src="/pic.png"><a href="/two">2</a></body></html>)";
    EXPECT_EQ(harvest_links(html), (Links{"/style.css", "/app.js", "/one", "/pic.png", "/two"}));
}

TEST(HarvestLinks, SkipsMissingAndEmptyValuesAndKeepsRepeats)
{
    const std::string html = R"(<a>no href</a><a href="">empty</a><a href>bare</a><img src="">
        <a href="/same">x</a><a href="/same">y</a><script src=''></script>)";
    EXPECT_EQ(harvest_links(html), (Links{"/same", "/same"}));
    EXPECT_TRUE(harvest_links("").empty());
}

TEST(HarvestLinks, ReadsNoOtherElementOrAttribute)
{
    const std::string html = R"html(<iframe src="/frame"></iframe><frame src="/f"><area href="/area">
        <form action="/form"></form><video src="/v.mp4"><source src="/s.mp4"></video>
        <embed src="/e"><object data="/o"></object><base href="/base/">
        <a data-href="/data" style="background:url(/bg.png)">d</a>
        <img srcset="/big.png 2x" src="/small.png"><link rel="icon" href="/favicon.ico">
        <p>See https://site.test/in-text</p><style>a { background: url(/in-style.png) }</style>
        <!-- <a href="/in-comment"> --><textarea><a href="/in-textarea"></textarea>
        <title><a href="/in-title"></title>)html";
    EXPECT_EQ(harvest_links(html), (Links{"/small.png", "/favicon.ico"}));
}

TEST(HarvestLinks, ReturnsValuesDecodedAndUntrimmed)
{
    const std::string html = "<a href=\" /spaced \">s</a><a href=\"/q?a=1&amp;b=2\">q</a>"
                             "<a href='/caf&eacute;&#x20;&#233;'>c</a><a href=\"/line\nbreak\">n</a>"
                             "<a href=/unquoted>u</a><a href=\"/first\" href=\"/second\">r</a>";
    EXPECT_EQ(harvest_links(html), (Links{" /spaced ", "/q?a=1&b=2", "/caf\xC3\xA9 \xC3\xA9", "/line\nbreak",
                                          "/unquoted", "/first"}));
}

TEST(HarvestLinks, FindsNestedHiddenAndUpperCaseElementsButNotScriptText)
{
    const std::string html = R"(<DIV><A HREF="/upper">u</A><IMG SRC="/UPPER.PNG"></DIV>
        <script>document.write('<a href="/in-script">x</a>')</script>
        <noscript><img src="/noscript.png"></noscript>
        <template><p><a href="/in-template">t</a></p><template><img src="/nested-template.png"></template></template>
        <svg><a href="/svg-a">s</a><a xlink:href="/xlink">x</a></svg><image src="/image-as-img.png">)";
    EXPECT_EQ(harvest_links(html), (Links{"/upper", "/UPPER.PNG", "/noscript.png", "/in-template",
                                          "/nested-template.png", "/svg-a", "/image-as-img.png"}));
}

// Current browsers keep any element inside a select and serialise it there; the harvest
// finds those as nested elements, in document order and once each. The sources are as
// the browser serialises them.
TEST(HarvestLinks, FindsElementsTheBrowserKeptInsideASelect)
{
    struct Case {
        const char* html;
        Links links;
    };
    const Case cases[] = {
        {R"(<a href="/before">b</a><select><option>x</option><a href="/in-select">a</a><img src="/i.png"></select>)"
         R"(<a href="/after">c</a>)",
         {"/before", "/in-select", "/i.png", "/after"}},
        {R"(<select><option><img src="/in-option.png">x</option></select>)", {"/in-option.png"}},
        {R"(<select><optgroup><option><a href="/in-optgroup">x</a></option></optgroup></select>)", {"/in-optgroup"}},
        {R"(<select><button><img src="/b.png"></button><option>x</option></select>)", {"/b.png"}},
        {R"(<select><div><p><a href="/deep">d</a></p></div></select>)", {"/deep"}},
        {R"(<select><table><tbody><tr><td><a href="/in-table"></a></td></tr></tbody></table></select>)",
         {"/in-table"}},
        {R"(<select><svg><a href="/svg-a"></a></svg></select>)", {"/svg-a"}},
        // What the parser keeps inside a select anyway counts once.
        {R"(<select><script src="/s.js"></script><a href="/a"></a><template><a href="/t"></a></template></select>)",
         {"/s.js", "/a", "/t"}},
        // Raw text stays text; a textarea ends the select for the parser, and what
        // follows it is read as before.
        {R"(<select><style><a href=/in-style></style><textarea>&lt;a href=/in-ta&gt;</textarea>)"
         R"(<a href="/after-textarea"></a></select>)",
         {"/after-textarea"}},
        {R"(<select><a href="/one"></a></select><a href="/two"></a><select><img src="/three"></select>)",
         {"/one", "/two", "/three"}},
        {R"(<table><tr><td><select><a href="/in-cell"></a></select><a href="/after-cell"></a></td></tr></table>)",
         {"/in-cell", "/after-cell"}},
        {R"(<select><a href="/unclosed">)", {"/unclosed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(harvest_links(c.html), c.links);
    }
}

// Where the parser repairs markup, the order stays that of the start tags in the source,
// and an element the parser copies is harvested once.
TEST(HarvestLinks, KeepsSourceOrderAcrossRepairedMarkup)
{
    const std::string fostered =
        R"(<table><tr><td><a href="/cell">c</a></td></tr><a href="/fostered">f</a></table>)";
    EXPECT_EQ(harvest_links(fostered), (Links{"/cell", "/fostered"}));

    const std::string misnested = R"(<p><a href="/x">one <b>two</p><div>three</a></div>)";
    EXPECT_EQ(harvest_links(misnested), (Links{"/x"}));
}

}  // namespace
}  // namespace pelmox
