// robots.txt on arbitrary bytes: the file is read and a path judged by its rules. The
// input is the file, then a NUL and the path to judge; without a NUL, the whole input is
// the file and the path is its own first line. Every input checks that
// - the rules kept are at most kMostRobotsRules, each pattern as rules compare them
//   (beginning with '/' or '*'), and "/robots.txt" is always allowed;
// - the verdict is the one an independent matcher gives (a table over pattern and path,
//   fine for the short inputs it is asked about);
// - reading the file and judging the path, also the path said over and over to 64 KiB,
//   takes time within a bound linear in the work the rules allow: the file's bytes, plus
//   per rule the path's length and its pattern's. A matcher slower than linear (by
//   backtracking, say) runs past it on patterns and paths libFuzzer makes long.

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "polite/robots_rules.h"

namespace {

using pelmox::RobotsRules;

// Whether `pattern` matches the start of `path`, or all of it with a final '$'; '*'
// matches any run of bytes. A plain table of which prefix of the pattern matches which
// prefix of the path: its cost is their product, so it is asked only about short ones.
bool reference_matches(std::string_view pattern, std::string_view path)
{
    const bool whole = !pattern.empty() && pattern.back() == '$';
    if (whole) pattern.remove_suffix(1);
    // row[j]: pattern[0..i) matches path[0..j).
    std::vector<char> row(path.size() + 1, 0), next(path.size() + 1, 0);
    row[0] = 1;
    for (const char c : pattern) {
        if (c == '*') {
            next[0] = row[0];
            for (std::size_t j = 1; j <= path.size(); ++j) next[j] = static_cast<char>(row[j] || next[j - 1]);
        } else {
            next[0] = 0;
            for (std::size_t j = 1; j <= path.size(); ++j) next[j] = static_cast<char>(row[j - 1] && path[j - 1] == c);
        }
        row.swap(next);
    }
    if (whole) return row[path.size()] != 0;
    for (const char matched : row)
        if (matched) return true;
    return false;
}

bool reference_allow(const RobotsRules& rules, std::string_view path)
{
    if (path == "/robots.txt") return true;
    const pelmox::RobotsRule* decisive = nullptr;
    for (const pelmox::RobotsRule& rule : rules.rules) {
        if (!reference_matches(rule.pattern, path)) continue;
        if (!decisive || rule.pattern.size() > decisive->pattern.size() ||
            (rule.pattern.size() == decisive->pattern.size() && rule.allow))
            decisive = &rule;
    }
    return !decisive || decisive->allow;
}

std::int64_t thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The work the rules allow on a path: per rule, the path and the pattern once each.
std::int64_t linear_work(const RobotsRules& rules, std::size_t path_size)
{
    std::int64_t work = 0;
    for (const pelmox::RobotsRule& rule : rules.rules)
        work += static_cast<std::int64_t>(path_size + rule.pattern.size() + 1);
    return work;
}

// A generous bound for instrumented code on a shared machine: 0.5 s, plus 200 ns a unit
// of linear work (a matcher that reads each byte once takes a few).
constexpr std::int64_t kBaseNs = 500'000'000;
constexpr std::int64_t kNsPerUnit = 200;
constexpr std::size_t kLongPath = 64 * 1024;
constexpr std::size_t kReferenceLimit = 300;  // pattern and path lengths the table is asked about

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view file = input.substr(0, split);
    std::string path = split == std::string_view::npos ? std::string(input.substr(0, input.find('\n')))
                                                       : std::string(input.substr(split + 1));
    path = "/" + pelmox::robots_comparable(path);

    const std::int64_t begun = thread_cpu_ns();
    const RobotsRules rules = pelmox::parse_robots(file, "PelmoxBot");
    FUZZ_CHECK(rules.rules.size() <= pelmox::kMostRobotsRules);
    FUZZ_CHECK(rules.dropped == 0 || rules.rules.size() == pelmox::kMostRobotsRules);
    for (const pelmox::RobotsRule& rule : rules.rules)
        FUZZ_CHECK(!rule.pattern.empty() && (rule.pattern[0] == '/' || rule.pattern[0] == '*'));

    const bool allowed = pelmox::robots_allow(rules, path);
    FUZZ_CHECK(pelmox::robots_allow(rules, "/robots.txt"));
    std::string long_path = path;
    while (long_path.size() < kLongPath) long_path += path;
    (void)pelmox::robots_allow(rules, long_path);
    const std::int64_t spent = thread_cpu_ns() - begun;
    const std::int64_t work = static_cast<std::int64_t>(file.size()) + linear_work(rules, path.size()) +
                              linear_work(rules, long_path.size());
    FUZZ_CHECK(spent <= kBaseNs + kNsPerUnit * work);

    if (path.size() <= kReferenceLimit && rules.rules.size() <= 100) {
        bool short_patterns = true;
        for (const pelmox::RobotsRule& rule : rules.rules) short_patterns = short_patterns && rule.pattern.size() <= kReferenceLimit;
        if (short_patterns) FUZZ_CHECK(allowed == reference_allow(rules, path));
    }
    return 0;
}
