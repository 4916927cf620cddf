#include "webdriver/chrome_capabilities.h"

#include <nlohmann/json.hpp>

namespace pelmox {

std::string with_resource_log(const std::string& capabilities)
{
    nlohmann::json json = nlohmann::json::parse(capabilities);
    nlohmann::json& always = json["alwaysMatch"];
    always["goog:loggingPrefs"] = {{"performance", "ALL"}};
    nlohmann::json& chrome = always["goog:chromeOptions"];
    // The page domain's events would only lengthen every read of the log.
    chrome["perfLoggingPrefs"] = {{"enableNetwork", true}, {"enablePage", false}};
    // Left to upgrade them, the browser logs an https page's http image as the https
    // request it sends instead: the same event, field for field (mixedContentType
    // "none", no redirect), as an image written with https, so its http address would be
    // lost. With the upgrade off, the event keeps the address and says
    // "optionally-blockable" (docs/development.md).
    chrome["args"].push_back("--disable-features=AutoupgradeMixedContent");
    return json.dump();
}

}  // namespace pelmox
