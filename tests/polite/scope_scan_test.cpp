// The scope options in whole scans: which links join the frontier, which are skipped
// and why, each once in the log and in the report's "Skipped" sheet.

#include <string>
#include <utility>
#include <vector>

#include "polite_fixture.h"

namespace pelmox {
namespace {

using test::Json;
using test::kArrow;
using test::Lines;

// Scans the same nine-page site under different limits and patterns, and checks both what was
// visited and what was turned away. SetUp registers the pages and starts the server, so a row
// supplies only options and expected results. From each expected skip the test builds a log line
// and a sheet row, and compares them in order with what the scan wrote. The server's requests are
// then searched for any skipped path.
struct ScopeCase {
    const char* name;
    // Without a value there is no limit. The start URL counts, so 4 leaves room for three more.
    std::optional<long long> max_urls;
    std::optional<long long> max_depth;
    // Patterns are searched for within the URL, and an empty list lets everything through.
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    Lines visited;                                        // paths, in visiting order
    std::vector<std::pair<std::string, std::string>> skipped;  // path and reason, in order
};

void PrintTo(const ScopeCase& c, std::ostream* out) { *out << c.name; }

// Depths: / 0; /a /b /blog/1 /blog/2 /shop/x 1; /a/deep /blog/3 2; /a/deeper 3.
class ScopeScan : public test::PoliteScanTest, public ::testing::WithParamInterface<ScopeCase> {
protected:
    void SetUp() override
    {
        // "/a#again" differs from "/a" only in its fragment, and it must cause neither a second
        // visit nor a skip.
        page("/", R"(<a href="/a">a</a> <a href="/b">b</a> <a href="/blog/1">1</a> <a href="/blog/2">2</a>
                     <a href="/shop/x">x</a> <a href="/a#again">a</a>)");
        page("/a", R"(<a href="/a/deep">deep</a> <a href="/blog/1">1</a> <a href="/shop/x">x again</a>)");
        page("/b", "b");
        page("/blog/1", R"(<a href="/blog/3">3</a>)");
        page("/blog/2", "2");
        page("/shop/x", "x");
        page("/a/deep", R"(<a href="/a/deeper">deeper</a>)");
        page("/blog/3", "3");
        page("/a/deeper", "deeper");
        start_site();
    }
};

TEST_P(ScopeScan, DecidesWhatIsVisitedAndListsWhatIsNot)
{
    const ScopeCase& c = GetParam();
    ScanOptions options;
    options.max_urls = c.max_urls;
    options.max_depth = c.max_depth;
    options.include = c.include;
    options.exclude = c.exclude;

    scan(options);

    Lines visited;
    // The start URL is recorded without its trailing slash, so "/" stands for base alone.
    for (const std::string& path : c.visited) visited.push_back(path == "/" ? base : base + path);
    EXPECT_EQ(visited_urls(), visited);
    Json rows = Json::array();
    Lines skip_lines;
    for (const auto& [path, reason] : c.skipped) {
        rows.push_back(Json::array({base + path, reason}));
        skip_lines.push_back("[SKIP] " + base + path + kArrow + reason);
    }
    EXPECT_EQ(lines_starting("[SKIP]"), skip_lines);
    // Holds because every row skips at least one URL.
    EXPECT_EQ(sheet_names().back(), "Skipped");
    EXPECT_EQ(test::sheet_values(test::read_workbook(report), "Skipped"), rows);
    // Nothing skipped was asked for, by the probe or by the browser.
    for (const test::SeenRequest& request : seen())
        for (const auto& [path, reason] : c.skipped) EXPECT_NE(request.target, path) << reason;
}

// With depth 1, "/a/deep" is skipped and "/a/deeper" is not listed at all, as the page linking to
// it is not read. "/blog/2" matches both lists in IncludeWinsOverExclude and is visited, while
// "/a" matches only the exclusion and gets that reason. In Together, "/a/deep" breaks both limits
// and is reported for its depth, and "/shop/x" precedes "/blog/2" although the page links to it
// later: the pattern's skip is listed before the one for the count.
INSTANTIATE_TEST_SUITE_P(
    Options, ScopeScan,
    ::testing::Values(
        ScopeCase{"MaxUrls", 4, std::nullopt, {}, {},
                  {"/", "/a", "/b", "/blog/1"},
                  {{"/blog/2", "max URLs"}, {"/shop/x", "max URLs"}, {"/a/deep", "max URLs"},
                   {"/blog/3", "max URLs"}}},
        ScopeCase{"MaxDepth", std::nullopt, 1, {}, {},
                  {"/", "/a", "/b", "/blog/1", "/blog/2", "/shop/x"},
                  {{"/a/deep", "max depth"}, {"/blog/3", "max depth"}}},
        ScopeCase{"Include", std::nullopt, std::nullopt, {"/blog/"}, {},
                  {"/", "/blog/1", "/blog/2", "/blog/3"},
                  {{"/a", "not included"}, {"/b", "not included"}, {"/shop/x", "not included"}}},
        ScopeCase{"Exclude", std::nullopt, std::nullopt, {}, {"/shop/", "/b$"},
                  {"/", "/a", "/blog/1", "/blog/2", "/a/deep", "/blog/3", "/a/deeper"},
                  {{"/b", "excluded"}, {"/shop/x", "excluded"}}},
        ScopeCase{"IncludeWinsOverExclude", std::nullopt, std::nullopt, {"/blog/"}, {"/blog/2", "/a"},
                  {"/", "/blog/1", "/blog/2", "/blog/3"},
                  {{"/a", "excluded"}, {"/b", "not included"}, {"/shop/x", "not included"}}},
        ScopeCase{"TheStartUrlIsAlwaysVisited", std::nullopt, std::nullopt, {"/nothing-matches"}, {"."},
                  {"/"},
                  {{"/a", "excluded"}, {"/b", "excluded"}, {"/blog/1", "excluded"}, {"/blog/2", "excluded"},
                   {"/shop/x", "excluded"}}},
        ScopeCase{"Together", 4, 1, {}, {"/shop"},
                  {"/", "/a", "/b", "/blog/1"},
                  {{"/shop/x", "excluded"}, {"/blog/2", "max URLs"}, {"/a/deep", "max depth"},
                   {"/blog/3", "max depth"}}}),
    [](const ::testing::TestParamInfo<ScopeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pelmox
