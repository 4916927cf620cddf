#include "polite/crawl_scope.h"

#include <algorithm>

#include "polite/deep_stack_thread.h"

namespace pelmox {
namespace {

// libstdc++ searches with a recursion as deep as the text is long (about 300 bytes of
// stack a character for ".*x", 900 for "(a|b|c)*$"), so an ordinary 8 MiB stack
// overflows on a link of some 10,000 to 25,000 characters; and a backtracking search
// takes time that grows with the square of the length. Searches run on a reserved
// 64 MiB stack and see at most the first 8 KiB of a URL, which is about the most that
// common servers take in a request line anyway.
constexpr std::size_t kSearchStack = std::size_t{64} << 20;
constexpr std::size_t kLongestSearched = std::size_t{8} << 10;

std::vector<std::regex> compile(const std::vector<std::string>& patterns)
{
    std::vector<std::regex> compiled;
    compiled.reserve(patterns.size());
    for (const std::string& pattern : patterns) compiled.emplace_back(pattern, std::regex::ECMAScript);
    return compiled;
}

}  // namespace

CrawlScope::CrawlScope(const ScanOptions& options)
    : include_(compile(options.include)), exclude_(compile(options.exclude)),
      max_urls_(options.max_urls), max_depth_(options.max_depth)
{
}

CrawlScope::~CrawlScope() = default;

// Include wins over exclude; with any include given, a URL matching none is out. All
// searches of one URL go to the searching thread at once.
std::optional<SkipReason> CrawlScope::pattern_verdict(std::string_view url) const
{
    if (include_.empty() && exclude_.empty()) return std::nullopt;
    const std::string_view searched = url.substr(0, kLongestSearched);
    const auto matches_any = [searched](const std::vector<std::regex>& patterns) {
        return std::any_of(patterns.begin(), patterns.end(), [searched](const std::regex& pattern) {
            return std::regex_search(searched.begin(), searched.end(), pattern);
        });
    };
    // Made at the first search, so that a thread that cannot be made is one URL's issue.
    if (!searcher_) searcher_ = std::make_unique<DeepStackThread>(kSearchStack);
    std::optional<SkipReason> verdict;
    searcher_->run([&] {
        if (matches_any(include_)) return;
        if (matches_any(exclude_)) verdict = SkipReason::excluded;
        else if (!include_.empty()) verdict = SkipReason::not_included;
    });
    return verdict;
}

bool CrawlScope::robots_allow(std::string_view url) const
{
    return !robots_ || robots_allow_url(*robots_, url);
}

std::optional<SkipReason> CrawlScope::link_verdict(std::string_view url) const
{
    if (const std::optional<SkipReason> verdict = pattern_verdict(url)) return verdict;
    if (!robots_allow(url)) return SkipReason::robots;
    return std::nullopt;
}

std::optional<SkipReason> CrawlScope::start_verdict(std::string_view url) const
{
    if (!robots_allow(url)) return SkipReason::robots;
    return std::nullopt;
}

std::optional<SkipReason> CrawlScope::visit_verdict(std::uint32_t depth, std::size_t visited) const
{
    if (max_depth_ && depth > *max_depth_) return SkipReason::max_depth;
    if (max_urls_ && visited >= static_cast<unsigned long long>(*max_urls_)) return SkipReason::max_urls;
    return std::nullopt;
}

}  // namespace pelmox
