// url_rules_bench: prints a table of
// - gumbo's bare parse (gumbo_parse_with_options + gumbo_destroy_output, default options)
//   next to harvest_links on the same generated page of 5 MB with 50,000 links;
// - resolve_link + normalize_url + authority_of per link, as the crawl loop calls them;
// - how both grow with their input: pages of 1, 5 and 10 MB, 100,000 links, a 10 MB link,
//   and ill-formed pages on which gumbo's own work grows faster than the page.
// Every time is the median of several runs. Aims: the harvest adds at most 30 % to the
// bare parse, and the three rules together stay under 1 us per link.

#include <gumbo.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "repeat.h"
#include "url/url_rules.h"

namespace {

using pelmox::bench::Clock;
using pelmox::bench::seconds_since;
using pelmox::test::repeat;

// The median of `runs` timings of `work`, in seconds.
double median_seconds(int runs, const std::function<void()>& work)
{
    return pelmox::bench::spread_of(pelmox::bench::time_runs(runs, work)).median;
}

// A page of about `bytes` bytes with `links` link values spread evenly through it: the
// four link-bearing elements in the proportions of an ordinary page, among headings,
// paragraphs, lists, a table, inline formatting, comments and character references.
std::string make_page(std::size_t bytes, int links)
{
    static const char* kForms[] = {
        "<a href=\"guide/part-%d.html\">Part %d</a>",
        "<a href=\"../docs/topic-%d?lang=en&amp;v=%d\">Topic</a>",
        "<a href=\"/products/item-%d#reviews-%d\">Item</a>",
        "<a href=\"https://site.example/blog/post-%d/?utm=%d\">Post</a>",
        "<img src=\"/img/photo-%d.jpg\" alt=\"Photo %d\" width=\"320\" height=\"200\">",
        "<a href=\"//cdn.example.net/assets/file-%d.pdf?r=%d\">PDF</a>",
        "<link rel=\"preload\" href=\"/fonts/font-%d.woff2?v=%d\" as=\"font\">",
        "<script src=\"/js/module-%d.js?v=%d\" defer></script>",
        "<a href=\"mailto:team-%d@site.example?subject=%d\">Mail</a>",
        "<a href=\"#section-%d-%d\">Up</a>",
    };
    constexpr int kForms_count = sizeof(kForms) / sizeof(kForms[0]);
    const std::string filler =
        "<p class=\"text\">Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit &mdash; sed do "
        "<em>eiusmod</em> tempor incididunt ut labore et dolore magna aliqua.</p>\n";

    std::string page = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Bench</title>"
                       "<link rel=\"stylesheet\" href=\"/css/site.css\"></head><body><main>\n";
    page.reserve(bytes + 4096);
    char buffer[256];
    for (int i = 1; i < links; ++i) {  // the stylesheet in the head is the first link
        if (i % 50 == 1) page += "<section><h2>Section</h2><!-- generated --><ul>";
        std::snprintf(buffer, sizeof buffer, kForms[i % kForms_count], i, i);
        page += "<li>";
        page += buffer;
        page += "</li>\n";
        const std::size_t goal = bytes / static_cast<std::size_t>(links) * static_cast<std::size_t>(i + 1);
        while (page.size() < goal) page += filler;
        if (i % 50 == 0) page += "</ul></section>\n";
    }
    page += "</ul></section></main></body></html>\n";
    return page;
}

void print_row(const char* what, const std::string& value, const char* note = "")
{
    std::printf("| %-52s | %16s | %-30s |\n", what, value.c_str(), note);
}

std::string ms(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", seconds * 1e3);
    return text;
}

std::string ns(double nanoseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ns", nanoseconds);
    return text;
}

// The crawl loop's work for one page's links: resolve, normalise, take the authority.
std::size_t book_links(const std::string& page_url, const std::vector<std::string>& links)
{
    std::size_t on_site = 0;
    const std::string base_domain = "site.example";
    for (const std::string& raw : links) {
        const std::string link = pelmox::normalize_url(pelmox::resolve_link(page_url, raw));
        if (pelmox::authority_of(link) == base_domain) ++on_site;
    }
    return on_site;
}

double harvest_seconds(const std::string& page, int runs)
{
    return median_seconds(runs, [&] { (void)pelmox::harvest_links(page); });
}

// Seconds until harvest_links returns or gives up, and what it did.
std::string harvest_outcome(const std::string& page, double& seconds)
{
    const auto start = Clock::now();
    std::string outcome;
    try {
        outcome = std::to_string(pelmox::harvest_links(page).size()) + " links";
    } catch (const pelmox::HarvestError&) {
        outcome = "gave up";
    }
    seconds = seconds_since(start);
    return outcome;
}

}  // namespace

int main()
{
    constexpr int kRuns = 7;
    const std::string page = make_page(5'000'000, 50'000);
    const std::vector<std::string> links = pelmox::harvest_links(page);

    const double bare = median_seconds(kRuns, [&] {
        GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    });
    const double harvest = harvest_seconds(page, kRuns);

    const std::string page_url = "https://site.example/docs/guide";
    constexpr int kRuleRounds = 20;
    const double rules = median_seconds(kRuns, [&] {
        for (int round = 0; round < kRuleRounds; ++round) (void)book_links(page_url, links);
    });
    const double per_link_ns = rules * 1e9 / (static_cast<double>(links.size()) * kRuleRounds);

    std::printf("| %-52s | %16s | %-30s |\n", "measure", "value", "aim / note");
    std::printf("|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(18, '-').c_str(),
                std::string(32, '-').c_str());
    char line[128];
    std::snprintf(line, sizeof line, "page: %.2f MB, %zu links", page.size() / 1e6, links.size());
    print_row(line, "", "median of 7 runs");
    print_row("gumbo bare parse + destroy (default options)", ms(bare));
    print_row("harvest_links (parse, walk, copy values, free)", ms(harvest));
    char overhead[32];
    std::snprintf(overhead, sizeof overhead, "%+.1f %%", (harvest / bare - 1.0) * 100.0);
    print_row("harvest over bare parse", overhead, "aim: at most +30 %");
    print_row("resolve + normalize + authority, per link", ns(per_link_ns), "aim: under 1000 ns");

    // Growth with the page: time per byte should stay flat.
    for (const auto& [megabytes, count] : {std::pair{1, 10'000}, std::pair{5, 50'000}, std::pair{10, 100'000}}) {
        const std::string sized = make_page(static_cast<std::size_t>(megabytes) * 1'000'000, count);
        const double seconds = harvest_seconds(sized, 3);
        std::snprintf(line, sizeof line, "harvest_links, %d MB page, %d links", megabytes, count);
        char per_byte[32];
        std::snprintf(per_byte, sizeof per_byte, "%.1f ns per byte", seconds * 1e9 / sized.size());
        print_row(line, ms(seconds), per_byte);
    }
    {
        const std::string dense = make_page(2'000'000, 100'000);  // links and little else
        const double seconds = harvest_seconds(dense, 3);
        std::snprintf(line, sizeof line, "harvest_links, 100,000 links in %.1f MB", dense.size() / 1e6);
        print_row(line, ms(seconds));
        const std::vector<std::string> many = pelmox::harvest_links(dense);
        const double book = median_seconds(3, [&] { (void)book_links(page_url, many); });
        print_row("  then the three rules on each of its links", ms(book));
    }

    // One huge link value: the rules are linear in the link's length.
    for (const std::size_t megabytes : {1, 10}) {
        const std::string link = repeat("seg/../a%20b/", megabytes * 1'000'000 / 13);
        const double seconds = median_seconds(3, [&] {
            (void)pelmox::authority_of(pelmox::normalize_url(pelmox::resolve_link(page_url, link)));
        });
        std::snprintf(line, sizeof line, "the three rules on one %zu MB link", megabytes);
        print_row(line, ms(seconds));
    }

    // Ill-formed pages on which gumbo's work grows with the square of the page: the harvest
    // gives up within its budget (2 s of CPU time + 1 s per MB) instead of running on.
    const std::pair<const char*, std::string> hostile[] = {
        {"2 MB of nested <span> (linear for gumbo)", repeat("<span>", 350'000)},
        {"500 KB of nested <div>", repeat("<div>", 100'000)},
        {"1 MB of unclosed <b id=N>", [] {
             std::string text;
             for (int i = 0; text.size() < 1'000'000; ++i) text.append("<b id=").append(std::to_string(i)).append(">");
             return text;
         }()},
        {"1 MB of distinct attributes on one tag", [] {
             std::string text = "<a ";
             for (int i = 0; text.size() < 1'000'000; ++i) text.append("x").append(std::to_string(i)).append(" ");
             return text.append("href=/x>");
         }()},
    };
    for (const auto& [what, text] : hostile) {
        double seconds = 0;
        const std::string outcome = harvest_outcome(text, seconds);
        print_row(what, ms(seconds), outcome.c_str());
    }
    return 0;
}
