#pragma once
// The start authority's robots.txt, fetched once with the probe's HTTP client.

#include <functional>
#include <string>
#include <string_view>

#include "polite/robots_rules.h"
#include "probe/text_fetch.h"

namespace pelmox {

// scheme "://" authority "/robots.txt" of an absolute URL. Throws UrlError on a
// malformed authority.
[[nodiscard]] std::string robots_url_of(std::string_view url);

// Fetches the robots.txt for `start_url` with the settings (their user agent, empty when
// libcurl sends none, and the site's headers and cookies) and gives the rules that apply
// to that agent's product token, logging one line on what was found. 2xx: its rules;
// 3xx after five redirects, or 4xx: no robots.txt, everything allowed; 5xx or no
// answer: everything disallowed. The probe's limits apply, with at most five redirects;
// at most 500 KiB of the file is read.
[[nodiscard]] RobotsRules fetch_robots(std::string_view start_url, const RequestSettings& settings,
                                       const std::function<void(const std::string&)>& log,
                                       ProbeLimits limits = {});

}  // namespace pelmox
