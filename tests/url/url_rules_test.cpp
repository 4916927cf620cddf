// The address rules, case by case: normalisation, the file test, the authority, and the
// resolution of link values against a page (the fixed cases, then the open choices).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure_of.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

// Feeds tables of input texts through normalize_url, is_file_url, authority_of and resolve_link
// and compares the results as exact text. The early tests take one function at a time; the later
// ones chain resolve_link, normalize_url and authority_of, the path on which a raw link value
// becomes a comparable address and then a same-site decision. Most pages handed to resolve_link
// are already normalised, and their missing trailing slash decides which segment a relative link
// replaces. Each table loop sets a SCOPED_TRACE, so a failing row names its input, and the tests
// share no state.
struct Case {
    std::string input;
    std::string expected;
};

TEST(NormalizeUrl, CutsTheFragmentThenEveryTrailingSlash)
{
    // The order of the two cuts matters: "/docs/#intro" first loses "#intro", and only then is the
    // slash at the end and can go. The slash cut ignores structure, so "?next=/" loses its slash
    // and "///" becomes empty. Nothing else is touched: upper case, port 443, "%7E", the space and
    // the dot segments in "x/./../" all survive.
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
        {"HTTPS://Site.TEST:443/%7Euser/ x/./../", "HTTPS://Site.TEST:443/%7Euser/ x/./.."},
        {"#only", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(normalize_url(c.input), c.expected);
        EXPECT_EQ(normalize_url(c.expected), c.expected);  // idempotent
    }
}

TEST(IsFileUrl, TestsTheLastExtensionOfThePathAlone)
{
    // The rows fit one rule: after the last dot of the last path segment come one to eight ASCII
    // letters or digits. "abcdefgh" has eight and passes, "abcdefghi" has nine and fails, and
    // "%50DF" fails on its '%' because nothing is decoded. Under http(s) the parameters go first,
    // so "report.pdf;v=2" is tested as "report.pdf", but "report;v=1.pdf" as "report", which has
    // no dot left.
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
        {"HTTP://site.test/report;v=1.pdf", false},
        {"https://site.test/files;x=1/report", false},
        {"https://site.test/download?file=a.pdf", false},
        {"https://site.test/x.%50DF", false},
        {"https://site.test/page.html#part.zip", true},
        {"https://site.test/.", false},
        {"intranet.host.pdf", true},                // no scheme: the whole text is the path
        {"ftp://site.test/report.pdf;v=2", false},  // parameters split only under http(s)
    };
    for (const auto& [url, file] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(is_file_url(url), file);
    }
}

TEST(AuthorityOf, IsTheAuthorityExactlyAsWritten)
{
    // The authority runs from "//" to the first '/', '?' or '#'. Without "//" the result is empty,
    // so "mailto:" and "site.test/page" both give "". User info, port, trailing dot, case and
    // percent codes stay in the text. The literal with the two bytes C3 BC is split in two because
    // a hex escape would otherwise swallow the following 'c' of "cher" as another digit.
    const std::vector<Case> cases{
        {"https://site.test/path", "site.test"},
        {"https://Site.Test:443/path", "Site.Test:443"},
        {"https://user:pw@site.test?q", "user:pw@site.test"},
        {"https://site.test.#frag", "site.test."},
        {"http://[::1]:8080/x", "[::1]:8080"},
        {"http://[v1.fe80::a+b]/", "[v1.fe80::a+b]"},
        {"//cdn.test/lib.js", "cdn.test"},
        {"https://b\xC3\xBC" "cher.test/", "b\xC3\xBC" "cher.test"},
        {"https://site%2Etest/", "site%2Etest"},
        {"https://site.test\\path", "site.test\\path"},  // only '/', '?' and '#' end it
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

// The site test of the crawl loop: the authority of a resolved link against the start text's.
TEST(AuthorityOf, DecidesTheSiteByExactText)
{
    // The start text keeps its trailing slash here while the page loses it; both have the same
    // authority, so base_domain may be read from either.
    const std::string start = "https://www.site.test/";
    const std::string page = normalize_url(start);
    const std::string base_domain = authority_of(start);
    const auto on_site = [&](const std::string& raw) {
        return authority_of(normalize_url(resolve_link(page, raw))) == base_domain;
    };
    EXPECT_TRUE(on_site("/about"));
    EXPECT_TRUE(on_site("http://www.site.test/plain"));  // the scheme takes no part
    for (const std::string external :
         {"https://WWW.site.test/", "https://site.test/", "https://www.site.test:443/",
          "https://me@www.site.test/", "https://www.site.test./", "//other.test/x",
          "mailto:a@www.site.test", "tel:+1", "javascript:void(0)", "data:,x"}) {
        SCOPED_TRACE(external);
        EXPECT_FALSE(on_site(external));
    }
    EXPECT_EQ(normalize_url(resolve_link(page, "//other.test/x")), "https://other.test/x");
}

TEST(AuthorityOf, RejectsMalformedBracketsSayingWhatIsWrong)
{
    // Each expected text is searched for inside the message, so a row may give the whole message
    // or just its start. Brackets may hold an IPv6 address or a 'v' form and nothing else: an IPv4
    // address, a zone such as "%25eth0", a second "::" and a ninth group are all refused. After
    // the closing bracket "[::1]x" fails, because only a port may follow.
    const std::vector<Case> cases{
        {"http://[::1/x", "'[' without ']' in URL authority: [::1"},
        {"http://::1]/x", "']' without '[' in URL authority: ::1]"},
        {"http://[user@site.test/", "'[' without ']' in URL authority: [user@site.test"},
        {"http://[127.0.0.1]/", "invalid IPv6 address in URL authority: [127.0.0.1]"},
        {"http://[fe80::1%25eth0]/", "invalid IPv6 address in URL authority: [fe80::1%25eth0]"},
        {"http://[::1::2]/", "invalid IPv6 address"},
        {"http://[]/", "invalid IPv6 address"},
        {"http://[gggg::1]/", "invalid IPv6 address"},
        {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
        {"http://[v.x]/", "invalid IPvFuture address in URL authority: [v.x]"},
        {"http://[::1]x/", "unexpected text after the bracketed host in URL authority: [::1]x"},
        {"http://a[::1]/", "'[' outside the bracketed host"},
        {"http://[u]@[::1]/", "'[' outside the bracketed host"},
        {"http://[::1]]/", "']' outside the bracketed host"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // If nothing is thrown, "(accepted)" stands in for the message; it contains none of the
        // expected texts, so the row fails with a readable reason.
        const std::string failure =
            test::failure_of<UrlError>([&] { (void)authority_of(c.input); }).value_or("(accepted)");
        EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
        // The other two functions must refuse the same authorities. For resolve_link this is
        // checked on both of its paths, since a link under another scheme is otherwise handed back
        // as written and could skip the check.
        EXPECT_THROW((void)is_file_url(c.input), UrlError);
        EXPECT_THROW((void)resolve_link("https://site.test", c.input), UrlError);  // other scheme
        EXPECT_THROW((void)resolve_link("http://site.test", c.input), UrlError);   // same scheme
    }
    // Forms that must pass: all eight groups written out, "::" at either end, an IPv4 tail, user
    // info before and a port after the brackets, and a 'v' form with a capital letter.
    for (const std::string url : {"http://[::1]/", "http://[1:2:3:4:5:6:7:8]/", "http://[::ffff:10.0.0.1]/",
                                  "http://[1::]/", "http://user@[::1]:80/", "http://[V7.a:b]/"}) {
        SCOPED_TRACE(url);
        EXPECT_NO_THROW((void)authority_of(url));
    }
}

TEST(ResolveLink, FollowsTheTableOnDocsGuide)
{
    const std::string page = "https://site.test/docs/guide";  // /docs/guide/ normalised
    const std::vector<std::pair<Case, std::string>> cases{
        {{"intro.html", "https://site.test/docs/intro.html"}, "https://site.test/docs/intro.html"},
        {{"./intro.html", "https://site.test/docs/intro.html"}, "https://site.test/docs/intro.html"},
        {{"../img/logo.png", "https://site.test/img/logo.png"}, "https://site.test/img/logo.png"},
        {{"/about", "https://site.test/about"}, "https://site.test/about"},
        {{"?page=2", "https://site.test/docs/guide?page=2"}, "https://site.test/docs/guide?page=2"},
        {{"#top", "https://site.test/docs/guide#top"}, "https://site.test/docs/guide"},
        {{".", "https://site.test/docs/"}, "https://site.test/docs"},
        {{"..", "https://site.test/"}, "https://site.test"},
    };
    for (const auto& [c, normalised] : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(resolve_link(page, c.input), c.expected);
        EXPECT_EQ(normalize_url(resolve_link(page, c.input)), normalised);
    }
}

TEST(ResolveLink, FurtherFixedCases)
{
    struct BaseCase {
        std::string page, link, expected;
    };
    // Surplus ".." steps stop at the root, "#x" keeps the page's query and "?q=2" replaces it.
    // "https:intro.html" repeats the page's scheme without an authority and is read as relative.
    // Under the page's own scheme the result gets a lower-case scheme and loses its dot segments,
    // but the host keeps its case; under another scheme, as in the last row, the link comes back
    // unchanged.
    const std::vector<BaseCase> cases{
        {"https://site.test/docs", "intro.html", "https://site.test/intro.html"},  // /docs/ visited as /docs
        {"https://site.test", "intro.html", "https://site.test/intro.html"},
        {"https://site.test", "../x", "https://site.test/x"},
        {"https://site.test/a/b", "../../../../x", "https://site.test/x"},
        {"https://site.test/list?p=1", "#x", "https://site.test/list?p=1#x"},
        {"https://site.test/list?p=1", "?q=2", "https://site.test/list?q=2"},
        {"https://site.test/docs/guide", "https:intro.html", "https://site.test/docs/intro.html"},
        {"https://site.test/docs/guide", "HTTPS://Other.Test/X", "https://Other.Test/X"},
        {"HTTPS://site.test/a", "b", "https://site.test/b"},
        {"https://site.test/docs/guide", "//cdn.test/a/./b/../c", "https://cdn.test/a/c"},
        {"https://site.test/docs/guide", "http://site.test/plain", "http://site.test/plain"},
        {"https://site.test/docs/guide", "mailto:someone@site.test", "mailto:someone@site.test"},
        {"http://site.test/x", "HTTPS://Site.Test/A/../B\\C", "HTTPS://Site.Test/A/../B\\C"},
    };
    for (const BaseCase& c : cases) {
        SCOPED_TRACE(c.page + " + " + c.link);
        EXPECT_EQ(resolve_link(c.page, c.link), c.expected);
    }
}

// The open choices, made as a browser follows the link.
TEST(ResolveLink, ReadsMessyValuesAsABrowserFollowsThem)
{
    const std::string page = "https://site.test/docs/guide";
    // Clean-up precedes parsing: "ht\ntp:" has to lose its newline before a scheme can be
    // recognised. Unsafe characters and non-ASCII bytes become percent codes, while '%' stays, so
    // "%25" is not encoded twice. Encoded dots still count as dots: in "/a/%2e%2E/b/%2E/c" the
    // second segment removes "a" and the fourth vanishes, leaving "/b/c".
    const std::vector<Case> cases{
        {"  intro.html\n", "https://site.test/docs/intro.html"},
        {"/long\n/path\t/na\rme", "https://site.test/long/path/name"},
        {" \t\n ", "https://site.test/docs/guide"},  // white space alone: the page itself
        {"\\about\\team", "https://site.test/about/team"},
        {"\\\\other.test\\x", "https://other.test/x"},
        {"/q?a=\\b#c\\d", "https://site.test/q?a=\\b#c\\d"},  // only before the query
        {"///other.test/x", "https://other.test/x"},
        {"https:///other.test/x", "https://other.test/x"},
        {"/a b?q=x y's#f g`", "https://site.test/a%20b?q=x%20y%27s#f%20g%60"},
        {"/caf\xC3\xA9?q=\xC3\xBC#\xE2\x82\xAC", "https://site.test/caf%C3%A9?q=%C3%BC#%E2%82%AC"},
        {"/<{x}>\"", "https://site.test/%3C%7Bx%7D%3E%22"},
        {"/100%25/%zz", "https://site.test/100%25/%zz"},  // '%' itself is left alone
        {"/a/%2e%2E/b/%2E/c", "https://site.test/b/c"},
        {"a//b/", "https://site.test/docs/a//b/"},  // empty segments stay
        {"//cdn.test/x/../y", "https://cdn.test/y"},
        {"?", "https://site.test/docs/guide?"},
        {"", "https://site.test/docs/guide"},
        {"  mailto:Jane Doe <jane@site.test>\n", "mailto:Jane Doe <jane@site.test>"},
        {"ht\ntp://other.test/a b", "http://other.test/a b"},  // another scheme: as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(resolve_link(page, c.input), c.expected);
    }
}

TEST(ResolveLink, KeepsThePageTextAsWritten)
{
    // A seed typed with a space or a dot segment is not rewritten when links resolve
    // against it, so "#x" still normalises to the page itself.
    EXPECT_EQ(resolve_link("https://site.test/a b/c", "#x"), "https://site.test/a b/c#x");
    // Only the link's own text is encoded: the page's "a b" keeps its space beside the new
    // "d%20e".
    EXPECT_EQ(resolve_link("https://site.test/a b/c", "d e"), "https://site.test/a b/d%20e");
    EXPECT_EQ(resolve_link("https://site.test/p?q=a b", ""), "https://site.test/p?q=a b");
    EXPECT_EQ(resolve_link("https://Site.Test:8443/x", "y"), "https://Site.Test:8443/y");
    // Pages under other schemes get plain RFC 3986 resolution, without a browser's repairs.
    EXPECT_EQ(resolve_link("ftp://site.test/a/b", "c d\\e"), "ftp://site.test/a/c d\\e");
    // Without a scheme the whole start text is a path, so "b" replaces "a" and "site.test" stays
    // as an ordinary segment.
    EXPECT_EQ(resolve_link("site.test/a", "b"), "site.test/b");  // a start text without scheme
}

TEST(ResolveLink, ThenNormalisedFragmentsAndSlashesNameThePageItself)
{
    const std::string page = "https://site.test/docs/guide";
    // All of these must end as the page's own address, or a page linking to itself would look like
    // a new one. "guide/" resolves to "/docs/guide/" and loses the slash in normalize_url; "#"
    // leaves a bare '#', which goes the same way.
    for (const std::string link : {"#top", "#", "guide/", "guide#x", "/docs/guide/#y", "", "./guide//"}) {
        SCOPED_TRACE(link);
        EXPECT_EQ(normalize_url(resolve_link(page, link)), page);
    }
}

}  // namespace
}  // namespace pelmox
