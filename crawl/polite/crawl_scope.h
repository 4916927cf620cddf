#pragma once
// Which URLs of the site a scan may visit: the include and exclude patterns, robots.txt,
// and the depth and count limits.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

#include "polite/robots_rules.h"
#include "types/scan_options.h"
#include "types/scan_types.h"

namespace pelmox {

class DeepStackThread;

class CrawlScope {
public:
    // Compiles the patterns, which check_scan_options has accepted. Until obey() is
    // called, robots.txt allows everything.
    explicit CrawlScope(const ScanOptions& options);
    ~CrawlScope();
    CrawlScope(const CrawlScope&) = delete;
    CrawlScope& operator=(const CrawlScope&) = delete;

    void obey(RobotsRules rules) { robots_ = std::move(rules); }

    // Why a link of the site, neither visited nor skipped yet, may not join the
    // frontier: the patterns (an include match wins over any exclude match), then
    // robots.txt. Throws UrlError on a malformed authority.
    [[nodiscard]] std::optional<SkipReason> link_verdict(std::string_view url) const;
    // Why the start URL may not be visited: only robots.txt can keep it out.
    [[nodiscard]] std::optional<SkipReason> start_verdict(std::string_view url) const;
    // Why a URL taken from the frontier, at `depth`, may not be visited when `visited`
    // URLs have been: too deep, or the count reached.
    [[nodiscard]] std::optional<SkipReason> visit_verdict(std::uint32_t depth, std::size_t visited) const;

private:
    [[nodiscard]] std::optional<SkipReason> pattern_verdict(std::string_view url) const;
    [[nodiscard]] bool robots_allow(std::string_view url) const;

    std::vector<std::regex> include_;
    std::vector<std::regex> exclude_;
    std::optional<RobotsRules> robots_;
    std::optional<long long> max_urls_;
    std::optional<long long> max_depth_;
    mutable std::unique_ptr<DeepStackThread> searcher_;  // for the patterns, made when first needed
};

}  // namespace pelmox
