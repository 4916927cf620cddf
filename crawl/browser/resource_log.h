#pragma once
// The subresources of one page judged from chromedriver's performance log: the network
// events that the browser reported (Network.requestWillBeSent, responseReceived and
// loadingFailed), which see what the page's own scripts requested, requests to any host,
// and those the browser blocked.

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

#include "types/scan_types.h"

namespace pelmox {

// The log's entries as Get Log gives them (each {"message": "<event as JSON text>", ...}),
// read after the page's source; those before the page's own navigation began (the last
// one that WebDriver started in the top frame) belong to an earlier page and are passed
// over, as is every later event of a request begun before it. The page's requests, each
// address once in the order first requested, that failed: a final status of 400 or above,
// or an end without an answer (refused, reset, DNS, TLS, blocked) other than a cancel by
// the page or the browser; requests still pending are not judged. On an https document,
// every request over http is mixed content, judged or not. The browser's request for the
// site's icon and CORS preflights are not the page's. Entries of another shape are passed
// over. `page` names the page in the records.
[[nodiscard]] std::vector<FailedResource> judge_resource_log(const nlohmann::json& entries, const std::string& page);

}  // namespace pelmox
