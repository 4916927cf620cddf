// Which request gets the site's headers and cookies: those to the start URL's origin
// only, with the cookies a browser would send there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "credentials/site_credentials.h"

namespace pelmox {
namespace {

using Lines = std::vector<std::string>;

// Follows a request URL to the header lines it gets. Tables first test the free functions:
// origin_of reduces a URL to scheme, host and port, and two matchers decide on a single cookie's
// domain and path. StagingSite then hands the same credentials to SiteCredentials under an http
// and an https start URL, with the time passed in. One test asks for finished lines per URL, the
// other for the parts grouped by path and for the summary.
TEST(SiteOrigin, IsSchemeHostAndPortWithTheDefaultPortFilledIn)
{
    struct Case {
        const char* url;
        std::optional<Origin> origin;
    };
    // An empty port means the scheme's default and 0080 is read as the number 80, so these
    // spellings compare equal. 65536 is one past the largest port.
    const Case cases[] = {
        {"http://Site.TEST/a", Origin{"http", "site.test", 80}},
        {"HTTPS://site.test", Origin{"https", "site.test", 443}},
        {"http://user:pw@site.test:8080/x?q#f", Origin{"http", "site.test", 8080}},
        {"http://site.test:/", Origin{"http", "site.test", 80}},
        {"http://site.test:0080/", Origin{"http", "site.test", 80}},
        {"http://[::1]:5000/", Origin{"http", "[::1]", 5000}},
        {"http://127.0.0.2/", Origin{"http", "127.0.0.2", 80}},
        {"http://site.test:65536/", std::nullopt},
        {"http://site.test:0/", std::nullopt},
        {"http://site.test:8o/", std::nullopt},
        {"http:///path", std::nullopt},
        {"ftp://site.test/", std::nullopt},
        {"mailto:a@site.test", std::nullopt},
        {"http://[::1/", std::nullopt},
        {"/relative", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(origin_of(c.url), c.origin);
    }
    EXPECT_EQ(origin_text(Origin{"https", "site.test", 443}), "https://site.test");
    // Port 443 is left out for https alone; under http it has to stay, or the text would mean port
    // 80.
    EXPECT_EQ(origin_text(Origin{"http", "site.test", 443}), "http://site.test:443");
}

TEST(CookieRules, DomainAndPathMatchAsBrowsersMatchThem)
{
    struct DomainCase {
        const char* domain;
        bool subdomains;
        const char* host;
        bool match;
    };
    const DomainCase domains[] = {
        {"site.test", false, "site.test", true},        {"site.test", false, "www.site.test", false},
        {"site.test", true, "www.site.test", true},     {"site.test", true, "a.b.site.test", true},
        {"site.test", true, "evilsite.test", false},    {"site.test", true, "site.test.evil", false},
        {"www.site.test", true, "site.test", false},    {"0.0.1", true, "127.0.0.1", false},
        {"127.0.0.1", false, "127.0.0.1", true},        {"Site.Test", false, "site.test", true},
    };
    for (const DomainCase& c : domains) {
        SCOPED_TRACE(std::string(c.domain) + " " + c.host);
        EXPECT_EQ(cookie_domain_matches(c.domain, c.subdomains, c.host), c.match);
    }
    struct PathCase {
        const char* cookie;
        const char* request;
        bool match;
    };
    // /admin covers /admin/x because the next character is '/', but not /administer, where it is
    // 'i'. A cookie path that ends in '/' needs just the prefix, which /admin is too short to
    // hold.
    const PathCase paths[] = {
        {"/", "/", true},           {"/", "/anything", true},      {"/admin", "/admin", true},
        {"/admin", "/admin/x", true}, {"/admin", "/administer", false}, {"/admin/", "/admin/x", true},
        {"/admin/", "/admin", false}, {"/Admin", "/admin", false},   {"/a/b", "/a", false},
    };
    for (const PathCase& c : paths) {
        SCOPED_TRACE(std::string(c.cookie) + " " + c.request);
        EXPECT_EQ(cookie_path_matches(c.cookie, c.request), c.match);
    }
}

// Takes its arguments in the order of a cookie file's fields and fills FileCookie by position. If
// two fields of one type changed places in the struct, this would still compile, with the values
// swapped.
FileCookie cookie(std::string domain, bool subdomains, std::string path, bool secure, std::int64_t expires,
                  std::string name, std::string value)
{
    return {std::move(domain), subdomains, std::move(path), secure, expires, std::move(name), std::move(value)};
}

// A fixed time, so that kNow + 60 is ahead and kNow - 1 is past on whatever day the test runs. An
// expiry of 0 does not count as past.
constexpr std::time_t kNow = 1'800'000'000;

// A staging site on a port of its own: one header, a Cookie header of the user's own, and
// a cookie file with cookies for it, for its subdomains, for other hosts, expired and
// secure ones.
class StagingSite : public ::testing::Test {
protected:
    StagingSite()
    {
        // The lower-case name checks that the user's own cookie header is recognised whatever its
        // case; its value then opens the one Cookie line, ahead of the file's cookies.
        access.headers = {{"Authorization", "Basic dXNlcjpwdw=="}, {"cookie", "given=1"}};
        access.cookie_file = "cookies.txt";
        access.cookies = {
            cookie("staging.test", false, "/", false, 0, "sid", "abc"),
            cookie("staging.test", true, "/admin", false, kNow + 60, "admin", "yes"),
            cookie("test", true, "/", false, 0, "wide", "1"),
            cookie("other.test", true, "/", false, 0, "other", "no"),
            cookie("www.staging.test", false, "/", false, 0, "www", "no"),
            cookie("staging.test", false, "/", false, kNow - 1, "old", "no"),
            cookie("staging.test", false, "/", true, 0, "secure", "no"),
            cookie("staging.test", false, "/admin/", false, 0, "deep", "1"),
            cookie("staging.test", false, "/", false, 0, "", "bare"),
        };
    }
    SiteAccess access;
};

TEST_F(StagingSite, OnlyItsOriginGetsThem)
{
    const SiteCredentials site(access, "http://user@Staging.test:8080/start", kNow);
    const Lines root{"Authorization: Basic dXNlcjpwdw==", "Cookie: given=1; sid=abc; wide=1; bare"};
    // Longer paths come first, /admin/ before /admin before /, and equal paths keep the file's
    // order: sid, wide, bare. The nameless cookie is sent as its value with no '='.
    const Lines admin{"Authorization: Basic dXNlcjpwdw==",
                      "Cookie: given=1; deep=1; admin=yes; sid=abc; wide=1; bare"};
    struct Case {
        const char* url;
        Lines lines;
    };
    const std::vector<Case> cases{
        {"http://staging.test:8080/", root},
        {"http://STAGING.test:8080", root},
        {"http://staging.test:8080/page?q=1#top", root},
        {"http://staging.test:8080/admin/users", admin},
        {"http://staging.test:8080/administer", root},
        {"http://staging.test:8080/admin", {"Authorization: Basic dXNlcjpwdw==",
                                            "Cookie: given=1; admin=yes; sid=abc; wide=1; bare"}},
        {"http://staging.test/", {}},
        {"http://staging.test:8081/", {}},
        {"https://staging.test:8080/", {}},
        {"http://www.staging.test:8080/", {}},
        {"http://127.0.0.2:8080/", {}},
        {"http://staging.test.evil:8080/", {}},
        {"http://evil.test/?http://staging.test:8080/", {}},
        {"ftp://staging.test:8080/", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(site.header_lines_for(c.url), c.lines);
        // An empty list can stand for "not on the site" here because a request to the site gets at
        // least the Authorization line.
        EXPECT_EQ(site.on_site(c.url), !c.lines.empty());
    }
}

TEST_F(StagingSite, TheBrowserGetsTheSameByPathAndTheLogNoValue)
{
    const SiteCredentials site(access, "https://staging.test/", kNow);

    ASSERT_EQ(site.plain_headers().size(), 1u);
    EXPECT_EQ(site.plain_headers()[0].name, "Authorization");
    EXPECT_EQ(site.cookie_header_given(), "given=1");
    ASSERT_EQ(site.cookie_paths().size(), 3u);
    EXPECT_EQ(site.cookie_paths()[0].path, "/admin/");
    EXPECT_EQ(site.cookie_paths()[1].path, "/admin");
    EXPECT_EQ(site.cookie_paths()[2].path, "/");
    EXPECT_EQ(site.cookie_paths()[2].pairs, "sid=abc; wide=1; secure=no; bare") << "https: the secure cookie goes";

    const std::string summary = site.summary();
    EXPECT_EQ(summary, "https://staging.test gets the headers Authorization, cookie and 6 of the 9 cookies in "
                       "cookies.txt (2 for other hosts, 1 expired) with each of its requests; no other host gets "
                       "them");
    for (const char* secret : {"dXNlcjpwdw", "abc", "given=1", "yes"})
        EXPECT_EQ(summary.find(secret), std::string::npos) << secret;
}

TEST(SiteCredentialsStart, MustHaveAnHttpOrigin)
{
    for (const char* start : {"ftp://site.test/", "site.test", "http:///x"}) {
        SCOPED_TRACE(start);
        // The constructor throws even when the credentials are empty, so no object exists without
        // an origin to compare requests with.
        EXPECT_THROW(SiteCredentials(SiteAccess{}, start, kNow), CredentialsError);
    }
}

}  // namespace
}  // namespace pelmox
