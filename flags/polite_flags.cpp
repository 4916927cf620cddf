#include "flags/polite_flags.h"

#include <CLI/CLI.hpp>

#include "types/scan_options.h"

namespace pelmox {

void add_polite_flags(CLI::App& app, ScanOptions& options)
{
    app.add_option("--delay", options.delay,
                   "Seconds to pause between one URL and the next (fractions allowed; default 0)");
    app.add_flag("--robots", options.robots,
                 "Obey the site's robots.txt, with its Crawl-delay (cut to 60 s)");
    app.add_flag("--honor-retry-after", options.honor_retry_after,
                 "On 429 or 503, wait as Retry-After asks (up to 120 s) and probe again, up to 3 times; "
                 "without Retry-After, wait 30 s once");
    app.add_flag("--polite", options.polite,
                 "--delay 1 (unless given) --robots --honor-retry-after, and pause longer and longer "
                 "(30 s up to 10 min) while half of the last 20 URLs got 429, 503 or ERR");
    app.add_option("--max-urls", options.max_urls, "Visit at most N URLs, the start URL included");
    app.add_option("--max-depth", options.max_depth, "Follow links at most N steps from the start URL");
    app.add_option("--include", options.include,
                   "Visit only links matching one such pattern (ECMAScript regex, searched in the "
                   "normalised URL; repeatable; wins over --exclude)")
        ->allow_extra_args(false);
    app.add_option("--exclude", options.exclude,
                   "Do not visit links matching one such pattern (ECMAScript regex; repeatable)")
        ->allow_extra_args(false);
    app.add_option("--user-agent", options.user_agent,
                   "The User-Agent of the probe and the browser; its first word names the scanner in robots.txt");
}

}  // namespace pelmox
