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
    // A mixed image would otherwise reach the log already upgraded, its http address lost.
    chrome["args"].push_back("--disable-features=AutoupgradeMixedContent");
    return json.dump();
}

}  // namespace pelmox
