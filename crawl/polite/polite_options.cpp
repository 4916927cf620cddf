/*
 * Checks the options of a polite scan and throws OptionsError, with the flag in its text, at the
 * first value it refuses; optional values not given pass.
 */
#include "polite/polite_options.h"

#include <cmath>
#include <regex>
#include <string>

namespace pelmox {
namespace {

// Longer pauses are not what anyone means, and would overflow the clocks' arithmetic.
constexpr double kLongestDelay = 86400;

std::string number_text(double value)
{
    // std::to_string writes six decimals: "90000.500000" is cut to "90000.5" and "100000.000000"
    // to "100000", since the loop stops once the point itself is gone.
    std::string text = std::to_string(value);
    while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) text.pop_back();
    return text;
}

void check_patterns(const char* flag, const std::vector<std::string>& patterns)
{
    for (const std::string& pattern : patterns) {
        try {
            (void)std::regex(pattern, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            throw OptionsError(std::string(flag) + " is not a valid regular expression: " + pattern + " (" +
                               e.what() + ")");
        }
    }
}

void check_count(const char* flag, const std::optional<long long>& count)
{
    // CrawlScope casts max_urls to unsigned, where -1 would become a limit that is never reached.
    if (count && *count <= 0)
        throw OptionsError(std::string(flag) + " must be 1 or more: " + std::to_string(*count));
}

}  // namespace

void check_polite_options(const ScanOptions& options)
{
    // Phrased as what is accepted, so that NaN is refused too.
    if (options.delay && !(std::isfinite(*options.delay) && *options.delay >= 0 && *options.delay <= kLongestDelay))
        throw OptionsError("--delay must be a number of seconds from 0 to 86400: " + number_text(*options.delay));
    check_count("--max-urls", options.max_urls);
    check_count("--max-depth", options.max_depth);
    check_patterns("--include", options.include);
    check_patterns("--exclude", options.exclude);
    // Bytes from 0x80 up, as in UTF-8 text, pass: without the cast to unsigned they would be
    // negative where char is signed, and count as control characters.
    if (options.user_agent) {
        if (options.user_agent->empty()) throw OptionsError("--user-agent must not be empty");
        // It goes into a request header line: a line break would start a header of its own.
        for (const char c : *options.user_agent)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                throw OptionsError("--user-agent must not contain control characters");
    }
}

}  // namespace pelmox
