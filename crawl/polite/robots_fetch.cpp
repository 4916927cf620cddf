/*
 * Fetches the robots.txt that governs a start URL and turns the outcome into rules. The address is
 * built from the URL's scheme and authority, the status decides between blocking everything,
 * allowing everything and parsing the body, and one log line tells which it was.
 */
#include "polite/robots_fetch.h"

#include <cstdio>

#include "types/scan_types.h"
#include "url/url_split.h"

namespace pelmox {
namespace {

// RFC 9309 asks crawlers to read at least this much of the file.
constexpr std::size_t kMostRobotsBytes = 500 * 1024;
constexpr long kMostRobotsRedirects = 5;

std::string count_text(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string robots_url_of(std::string_view url)
{
    const UrlParts parts = split_url(url);
    std::string robots(parts.scheme.value_or("http"));
    robots.append("://").append(parts.authority.value_or("")).append("/robots.txt");
    return robots;
}

RobotsRules fetch_robots(std::string_view start_url, const RequestSettings& settings,
                         const std::function<void(const std::string&)>& log, ProbeLimits limits)
{
    const std::string url = robots_url_of(start_url);
    // This replaces the redirect limit the caller passed; the other limits are used as given.
    limits.max_redirects = kMostRobotsRedirects;
    const std::optional<FetchedText> fetched = fetch_text(url, limits, settings, kMostRobotsBytes);
    const std::string head = "[ROBOTS] " + url + kLogArrow;
    if (!fetched) {
        log(head + "no answer: every URL disallowed");
        return robots_disallow_all();
    }
    const std::string status = std::to_string(fetched->status);
    // Must come before the test for 300 and above, which would otherwise take a 503 as a missing
    // file.
    if (fetched->status >= 500 || fetched->status < 200) {
        log(head + status + ": every URL disallowed");
        return robots_disallow_all();
    }
    if (fetched->status >= 300) {
        log(head + status + ": no robots.txt, every URL allowed");
        return {};
    }
    // A file cut at the limit loses its last, partial line.
    std::string_view text = fetched->body;
    // Half a rule could mean something else: "Disallow: /private" cut to "Disallow: /p" would
    // block far more. If there is no line end at all, npos + 1 wraps to 0 and no text is left.
    if (text.size() == kMostRobotsBytes) text = text.substr(0, text.find_last_of("\r\n") + 1);
    // An agent without a product token gives an empty one, and then only the groups for "*" apply.
    RobotsRules rules = parse_robots(text, robots_product_token(settings.user_agent));
    std::string line = head + status + ": " + count_text(rules.rules.size(), "rule applies", "rules apply");
    if (rules.dropped > 0)
        line += " (" + count_text(rules.dropped, "more was", "more were") + " dropped: at most " +
                std::to_string(kMostRobotsRules) + " are kept)";
    // The delay is logged as the site wrote it, before any cap is applied.
    if (rules.crawl_delay) {
        char delay[32];
        std::snprintf(delay, sizeof delay, "%g", *rules.crawl_delay);
        line += std::string(", Crawl-delay ") + delay + " s";
    }
    log(line);
    return rules;
}

}  // namespace pelmox
