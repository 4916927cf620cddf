// robots_bench: prints a table of what a verdict of robots.txt costs: the median time to
// judge one URL (robots_allow_url, as the scope calls it for every link of the site)
// against 1,000 rules and against as many as are kept (kMostRobotsRules), for rules of
// three shapes (plain paths; one '*'; several '*' and a final '$') and URLs of 100,
// 1,000 and 8,192 bytes; and the time to read a robots.txt of 500 KiB, the most that is
// fetched. Aims: a verdict costs time linear in the URL (8,192 bytes over 1,000 at most
// about 8.2 times), and at the cap under 5 ms for a URL of 100 bytes whatever the rules.

#include <cstdio>
#include <string>
#include <vector>

#include "harness.h"
#include "polite/robots_rules.h"

namespace {

using pelmox::RobotsRules;

enum class Shape { plain, one_star, stars };

const char* shape_name(Shape shape)
{
    switch (shape) {
    case Shape::plain: return "plain paths";
    case Shape::one_star: return "one '*'";
    case Shape::stars: return "several '*', '$'";
    }
    return "";
}

// A robots.txt of `count` Disallow rules of one shape, each different; the URLs below
// begin like many of them, so that the rules are matched, not refused at their first byte.
std::string robots_file(std::size_t count, Shape shape)
{
    std::string file = "User-agent: *\n";
    for (std::size_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        switch (shape) {
        case Shape::plain: file += "Disallow: /abcab/dir" + n + "/\n"; break;
        case Shape::one_star: file += "Disallow: /*c" + n + "=\n"; break;
        case Shape::stars: file += "Disallow: /*a*b*c" + n + "*$\n"; break;
        }
    }
    return file;
}

std::string url_of(std::size_t bytes, int variant)
{
    std::string url = "https://site.test/";
    while (url.size() < bytes) url += "abcab/";
    url.resize(bytes - 4);
    return url + "?v=" + std::to_string(variant % 10);
}

}  // namespace

int main()
{
    std::printf("%-8s %-18s %10s %10s %10s %12s\n", "rules", "shape", "100 B", "1000 B", "8192 B", "8192 / 1000");
    for (const std::size_t count : {std::size_t{1000}, pelmox::kMostRobotsRules}) {
        for (const Shape shape : {Shape::plain, Shape::one_star, Shape::stars}) {
            const RobotsRules rules = pelmox::parse_robots(robots_file(count, shape), "PelmoxBot");
            double per_length[3] = {};
            int column = 0;
            for (const std::size_t length : {std::size_t{100}, std::size_t{1000}, std::size_t{8192}}) {
                const std::string url = url_of(length, column);
                // Enough verdicts for a run to take a few tens of milliseconds.
                const int verdicts = length == 8192 ? 3 : 20;
                bool allowed = false;
                const auto runs = pelmox::bench::time_runs(9, [&] {
                    for (int i = 0; i < verdicts; ++i) allowed ^= pelmox::robots_allow_url(rules, url);
                });
                per_length[column++] = pelmox::bench::spread_of(runs).median / verdicts * 1e6;
                if (allowed) std::fputs("", stdout);
            }
            std::printf("%-8zu %-18s %8.1f us %7.1f us %7.1f us %11.2fx\n", count, shape_name(shape), per_length[0],
                        per_length[1], per_length[2], per_length[2] / per_length[1]);
        }
    }

    // The most that is fetched: 500 KiB of rules of every shape.
    std::string file = "User-agent: *\n";
    for (std::size_t i = 0; file.size() < 500 * 1024; ++i)
        file += (i % 3 == 0 ? "Disallow: /dir" : i % 3 == 1 ? "Allow: /*x" : "Disallow: /*a*b") + std::to_string(i) + "\n";
    RobotsRules rules;
    const auto runs = pelmox::bench::time_runs(9, [&] { rules = pelmox::parse_robots(file, "PelmoxBot"); });
    std::printf("\nreading a robots.txt of %zu KiB: %.1f ms; %zu rules kept, %zu dropped\n", file.size() >> 10,
                pelmox::bench::spread_of(runs).median * 1e3, rules.rules.size(), rules.dropped);
    return 0;
}
