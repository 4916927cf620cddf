// The address rules, case by case: normalisation, the file test, the authority, and the
// resolution of link values against a page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "url_rules.h"

namespace pelmox {
namespace {

// Checks the path from HTML text to a comparable address, one function at a time. harvest_links
// pulls raw attribute values out of a page in document order, resolve_link cleans each one and
// joins it to the page's address, and normalize_url cuts the result to one spelling; authority_of
// and is_file_url then answer questions about such an address. Cleaning belongs to resolve_link
// alone, so the harvest tests expect blanks and newlines to come through untouched. Malformed
// bracketed hosts are reported as UrlError.
struct Case {
    std::string input;
    std::string expected;
};

TEST(NormalizeUrl, CutsTheFragmentThenEveryTrailingSlash)
{
    // "/docs/#intro" fixes the order: cutting slashes first would find none at the end and leave
    // "/docs/" behind. The fragment starts at the first '#', so "a#b#c" becomes "a".
    const std::vector<Case> cases{
        {"https://site.test/", "https://site.test"},
        {"https://site.test///", "https://site.test"},
        {"https://site.test", "https://site.test"},
        {"https://site.test/docs/", "https://site.test/docs"},
        {"https://site.test/docs//", "https://site.test/docs"},
        {"https://site.test/docs/#intro", "https://site.test/docs"},
        {"https://site.test/a#b#c", "https://site.test/a"},
        {"https://site.test/search?next=/", "https://site.test/search?next="},
        {"///", ""},
        {"", ""},
        {"HTTPS://Site.TEST:443/%7Euser/ x/", "HTTPS://Site.TEST:443/%7Euser/ x"},
        {"#only", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalize_url(c.input), c.expected);
        // Feeding the result back in must change nothing, so an address that has already been
        // normalised can go through again without becoming a different one.
        EXPECT_EQ(normalize_url(c.expected), c.expected);  // idempotent
    }
}

TEST(IsFileUrl, TestsTheLastExtensionOfThePathAlone)
{
    // Only the last segment counts, so the dot in "my.folder/page" is ignored, and "dir.v2/" is no
    // file because its last segment is empty. "release-1.0" does pass, with "0" as its extension:
    // the test looks at form, not at known file types.
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://site.test", false},
        {"https://files.example.pdf", false},  // the host takes no part
        {"https://site.test/index.html", true},
        {"https://site.test/REPORT.PDF", true},
        {"https://site.test/archive.tar.gz", true},
        {"https://site.test/release-1.0", true},
        {"https://site.test/.htaccess", true},
        {"https://site.test/notes.abcdefgh", true},
        {"https://site.test/notes.abcdefghi", false},
        {"https://site.test/photo.caf\xC3\xA9", false},
        {"https://site.test/my.folder/page", false},
        {"https://site.test/report.pdf;v=2", true},
        {"https://site.test/report;v=1.pdf", false},
        {"https://site.test/files;x=1/report", false},
        {"https://site.test/download?file=a.pdf", false},
        {"https://site.test/x.%50DF", false},
        {"https://site.test/page.html#part.zip", true},
        {"https://site.test/dir.v2/", false},
        {"https://site.test/.", false},
        {"intranet.host.pdf", true},  // no scheme: the whole text is the path
        {"ftp://site.test/report.pdf;v=2", false},  // parameters split only under http(s)
    };
    for (const auto& [url, file] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(is_file_url(url), file);
    }
}

TEST(AuthorityOf, IsTheAuthorityExactlyAsWritten)
{
    const std::vector<Case> cases{
        {"https://site.test/path", "site.test"},
        {"https://Site.Test:443/path", "Site.Test:443"},
        {"https://user:pw@site.test?q", "user:pw@site.test"},
        {"https://site.test.#frag", "site.test."},
        {"http://[::1]:8080/x", "[::1]:8080"},
        {"http://[v1.fe80::a+b]/", "[v1.fe80::a+b]"},
        {"http://[fe80::1%25eth0]/", "[fe80::1%25eth0]"},
        {"//cdn.test/lib.js", "cdn.test"},
        {"https://xn--bcher-kva.test/", "xn--bcher-kva.test"},
        {"https://b\xC3\xBC" "cher.test/", "b\xC3\xBC" "cher.test"},
        {"https://site%2Etest/", "site%2Etest"},
        {"https://", ""},
        {"mailto:someone@site.test", ""},
        {"tel:+123", ""},
        {"javascript:void(0)", ""},
        {"data:text/plain,hi", ""},
        {"site.test/page", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(authority_of(c.input), c.expected);
    }
}

TEST(AuthorityOf, RejectsMalformedBracketsWithAMessage)
{
    // The rows cover a bracket without its partner, bracket contents that are not a valid address,
    // and text outside the brackets where none may stand, as in "a[::1]" and "[::1]x".
    for (const std::string url :
         {"http://[::1/x", "http://::1]/x", "http://[127.0.0.1]/", "http://[::1::2]/", "http://[]/",
          "http://[gggg::1]/", "http://[::1]x/", "http://a[::1]/", "http://[v.x]/", "http://[1:2:3:4:5:6:7:8:9]/"}) {
        SCOPED_TRACE(url);
        // The catch takes UrlError alone, so an exception of another type would leave the loop and
        // fail the test. EXPECT_THROW could not look at the message.
        try {
            (void)authority_of(url);
            // ADD_FAILURE records the failure without leaving the test, so the checks below and
            // the remaining addresses still run.
            ADD_FAILURE() << "accepted";
        } catch (const UrlError& e) {
            EXPECT_NE(std::string(e.what()), "");
        }
        // The same address must fail in is_file_url and resolve_link too, even though its scheme
        // differs from the page's and such a link would otherwise be returned as written.
        EXPECT_THROW((void)is_file_url(url), UrlError);
        EXPECT_THROW((void)resolve_link("https://site.test", url), UrlError);
    }
    for (const std::string url : {"http://[::1]/", "http://[1:2:3:4:5:6:7:8]/", "http://[::ffff:10.0.0.1]/",
                                  "http://[1::]/", "http://user@[::1]:80/"}) {
        SCOPED_TRACE(url);
        EXPECT_NO_THROW((void)authority_of(url));
    }
}

TEST(ResolveLink, FollowsReferenceResolutionAgainstTheNormalisedPage)
{
    // Without a trailing slash "guide" is the last segment and gets replaced: "intro.html" lands
    // in "/docs/", not in "/docs/guide/".
    const std::string page = "https://site.test/docs/guide";
    // Dot segments are worked off from the left: "//cdn.test/a/./b/../c" drops ".", then ".."
    // removes "b", leaving "/a/c". The double slash in "a//b" is an empty segment and stays. A
    // lone "?" sets an empty query, so its mark remains in the result.
    const std::vector<Case> cases{
        {"intro.html", "https://site.test/docs/intro.html"},
        {"./intro.html", "https://site.test/docs/intro.html"},
        {"../img/logo.png", "https://site.test/img/logo.png"},
        {"/about", "https://site.test/about"},
        {"?page=2", "https://site.test/docs/guide?page=2"},
        {"#top", "https://site.test/docs/guide#top"},
        {".", "https://site.test/docs/"},
        {"..", "https://site.test/"},
        {"../../../../x", "https://site.test/x"},
        {"//cdn.test/a/./b/../c", "https://cdn.test/a/c"},
        {"https:intro.html", "https://site.test/docs/intro.html"},
        {"HTTPS://Other.Test/X", "https://Other.Test/X"},
        {"http://site.test/plain", "http://site.test/plain"},
        {"mailto:someone@site.test", "mailto:someone@site.test"},
        {"a//b", "https://site.test/docs/a//b"},
        {"?", "https://site.test/docs/guide?"},
        {"", "https://site.test/docs/guide"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(resolve_link(page, c.input), c.expected);
    }
}

TEST(ResolveLink, FurtherBases)
{
    struct BaseCase {
        std::string page, link, expected;
    };
    // A page without a path is treated as standing at the root, so "intro.html" follows a new "/"
    // and "../x" has nothing to climb. An empty link and "#x" keep the page's query, while "b"
    // drops back to the path.
    const std::vector<BaseCase> cases{
        {"https://site.test/docs", "intro.html", "https://site.test/intro.html"},
        {"https://site.test", "intro.html", "https://site.test/intro.html"},
        {"https://site.test", "../x", "https://site.test/x"},
        {"https://site.test/list?p=1", "#x", "https://site.test/list?p=1#x"},
        {"https://site.test/list?p=1", "?q=2", "https://site.test/list?q=2"},
        {"https://site.test/list?p=1", "", "https://site.test/list?p=1"},
        {"HTTPS://site.test/a", "b", "https://site.test/b"},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(c.page + " + " + c.link);
        EXPECT_EQ(resolve_link(c.page, c.link), c.expected);
    }
}

TEST(ResolveLink, ReadsMessyValuesAsABrowserFollowsThem)
{
    const std::string page = "https://site.test/docs/guide";
    // Backslashes become slashes before the query only, so "?a=\\b" keeps its own. A value of
    // nothing but white space is empty after trimming and names the page. In the mailto value the
    // ends are trimmed but the inner space is not encoded, because the scheme differs from the
    // page's.
    const std::vector<Case> cases{
        {"  intro.html\n", "https://site.test/docs/intro.html"},
        {"/long\n/path\t/name", "https://site.test/long/path/name"},
        {"\\about\\team", "https://site.test/about/team"},
        {"/a b?q=x y#f g", "https://site.test/a%20b?q=x%20y#f%20g"},
        {"/caf\xC3\xA9", "https://site.test/caf%C3%A9"},
        {"/100%25", "https://site.test/100%25"},
        {"  mailto:some one@site.test ", "mailto:some one@site.test"},
        {" \t ", "https://site.test/docs/guide"},
        {"/q?a=\\b", "https://site.test/q?a=\\b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(resolve_link(page, c.input), c.expected);
    }
}

TEST(ResolveLink, ThenNormalisedFragmentsAndSlashesNameThePageItself)
{
    const std::string page = "https://site.test/docs/guide";
    // These spellings must all fold into the page's own address, so that links back to it cannot
    // pass for further pages.
    for (const std::string link : {"#top", "guide/", "guide#x", "/docs/guide/#y", ""}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(normalize_url(resolve_link(page, link)), page);
    }
}

TEST(HarvestLinks, YieldsTheFourKindsInDocumentOrder)
{
    // The four kinds are link href, script src, a href and img src. They come out by position in
    // the page, not grouped by kind, which is why "/pic.png" stands between the two a links.
    const std::string html = R"(<!doctype html><html><head>
        <link rel="stylesheet" href="/style.css"><script src="/app.js"></script></head>
        <body><a href="/one">1</a><img src="/pic.png"><a href="/two">2</a></body></html>)";
    EXPECT_EQ(harvest_links(html),
              (std::vector<std::string>{"/style.css", "/app.js", "/one", "/pic.png", "/two"}));
}

TEST(HarvestLinks, SkipsMissingAndEmptyValuesAndKeepsRepeats)
{
    // Missing, empty and bare attributes yield nothing, and neither do iframe, area, source and
    // base elements or the attributes data-href and srcset. "/same" appears twice in the result:
    // removing repeats is not the harvest's job.
    const std::string html = R"(<a>no href</a><a href="">empty</a><a href>bare</a><img src="">
        <a href="/same">x</a><a href="/same">y</a><iframe src="/frame"></iframe>
        <area href="/area"><source src="/video.mp4"><a data-href="/data">d</a>
        <img srcset="/big.png 2x" src="/small.png"><base href="/base/">)";
    EXPECT_EQ(harvest_links(html), (std::vector<std::string>{"/same", "/same", "/small.png"}));
}

TEST(HarvestLinks, ReturnsValuesDecodedAndUntrimmed)
{
    // Character references are decoded, "&amp;" to '&' and "&eacute;" to the UTF-8 bytes C3 A9.
    // The blanks and the newline stay, as resolve_link deals with them.
    const std::string html = "<a href=\" /spaced \">s</a><a href=\"/q?a=1&amp;b=2\">q</a>"
                             "<a href='/caf&eacute;'>c</a><a href=\"/line\nbreak\">n</a>";
    EXPECT_EQ(harvest_links(html), (std::vector<std::string>{" /spaced ", "/q?a=1&b=2", "/caf\xC3\xA9",
                                                             "/line\nbreak"}));
}

TEST(HarvestLinks, FindsNestedHiddenAndUpperCaseElementsButNotScriptText)
{
    // A script's content is plain text, so the tag inside it is no element, whereas noscript and
    // template contents are searched. "xlink:href" does not count as href. HTML parsing moves an a
    // element placed directly in a table to before that table; it must still be found, and once
    // only.
    const std::string html = R"(<DIV><A HREF="/upper">u</A></DIV>
        <script>document.write('<a href="/in-script">x</a>')</script>
        <noscript><img src="/noscript.png"></noscript>
        <template><a href="/in-template">t</a></template>
        <svg><a xlink:href="/xlink">x</a></svg>
        <table><a href="/fostered">f</a><tr><td>cell</td></tr></table>)";
    EXPECT_EQ(harvest_links(html), (std::vector<std::string>{"/upper", "/noscript.png", "/in-template",
                                                             "/fostered"}));
}

TEST(HarvestLinks, TakesAnyTextWithoutFailing)
{
    EXPECT_TRUE(harvest_links("").empty());
    // The explicit length keeps the leading zero byte in the string, where a plain literal would
    // end at once. Eight bytes reach as far as "<a hr", so the text stops inside an unfinished
    // tag.
    EXPECT_TRUE(harvest_links(std::string("\0\xff\xfe<a href", 8)).empty());
    // An unquoted value ends at '>', and the wrongly nested b and a tags must not lose or double
    // the link.
    EXPECT_EQ(harvest_links("<a href=/x><p>unclosed <b>formatting</a> text"), (std::vector<std::string>{"/x"}));
    std::string deep;
    // The link sits below 5000 open, never closed div elements. A search that called itself for
    // each level would need that many nested calls, so depth must not cost the link or the stack.
    for (int i = 0; i < 5000; ++i) deep += "<div>";
    deep += "<a href=\"/deep\">d</a>";
    EXPECT_EQ(harvest_links(deep), (std::vector<std::string>{"/deep"}));
}

}  // namespace
}  // namespace pelmox
