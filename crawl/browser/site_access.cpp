#include "browser/site_access.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string_view>

#include "credentials/site_credentials.h"
#include "webdriver/webdriver_client.h"
#include "webdriver/webdriver_error.h"

namespace pelmox {

// The packed extension, generated at build time from site_access_extension/.
extern const unsigned char kSiteAccessExtensionZip[];
extern const std::size_t kSiteAccessExtensionZipSize;

namespace {

using Json = nlohmann::json;

// What chromedriver's "extensions" takes: the packed extension in base64.
std::string base64_of(const unsigned char* bytes, std::size_t size)
{
    static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((size + 2) / 3 * 4);
    for (std::size_t i = 0; i < size; i += 3) {
        const std::size_t left = size - i;
        const unsigned value = (static_cast<unsigned>(bytes[i]) << 16) |
                               (left > 1 ? static_cast<unsigned>(bytes[i + 1]) << 8 : 0U) |
                               (left > 2 ? static_cast<unsigned>(bytes[i + 2]) : 0U);
        text.push_back(kAlphabet[(value >> 18) & 63]);
        text.push_back(kAlphabet[(value >> 12) & 63]);
        text.push_back(left > 1 ? kAlphabet[(value >> 6) & 63] : '=');
        text.push_back(left > 2 ? kAlphabet[value & 63] : '=');
    }
    return text;
}

// The rules are built in the page from the texts below, so that the origin is the
// browser's own form of the start URL's (its case, its default port, its IDN form), the
// one its requests are matched in. Every type of request is named: without a list, a
// rule leaves out the pages themselves ("main_frame").
constexpr const char* kRulesScript = R"(
const site = new URL(start).origin;
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const types = ['main_frame', 'sub_frame', 'stylesheet', 'script', 'image', 'font', 'object',
               'xmlhttprequest', 'ping', 'csp_report', 'media', 'websocket', 'webtransport',
               'webbundle', 'other'];
const rules = [];
const paths = [];
const rule = (path, requestHeaders) => {
    paths.push(path);
    rules.push({id: rules.length + 1, priority: 1, action: {type: 'modifyHeaders', requestHeaders},
                condition: {regexFilter: '^' + escape(site) + escape(path) + (path.endsWith('/') ? '' : '([/?#]|$)'),
                            isUrlFilterCaseSensitive: true, resourceTypes: types}});
};
if (headers.length > 0) rule('/', headers);
for (const group of cookies) rule(group.path, [{header: 'cookie', operation: 'append', value: group.pairs}]);
const api = chrome.declarativeNetRequest;
const check = (r, i) => api.testMatchOutcome({url: site + paths[i], type: 'main_frame'})
    .then((outcome) => outcome.matchedRules.some((m) => m.ruleId === r.id) ? '' : 'no rule for ' + site + paths[i]);
return api.getSessionRules()
    .then((old) => api.updateSessionRules({removeRuleIds: old.map((r) => r.id), addRules: rules}))
    .then(() => Promise.all(rules.map(check)))
    .then((faults) => faults.filter((f) => f !== '').join('; '))
    .catch((error) => String(error && error.message || error));
)";

}  // namespace

std::string with_site_access_extension(const std::string& capabilities)
{
    Json json = Json::parse(capabilities);
    json["alwaysMatch"]["goog:chromeOptions"]["extensions"] =
        Json::array({base64_of(kSiteAccessExtensionZip, kSiteAccessExtensionZipSize)});
    return json.dump();
}

std::string site_access_script(const SiteCredentials& site)
{
    Json headers = Json::array();
    for (const HeaderField& header : site.plain_headers())
        headers.push_back({{"header", header.name}, {"operation", "set"}, {"value", header.value}});
    // A Cookie header of the user's own joins the browser's cookies, as the file's do.
    if (const auto cookie = site.cookie_header_given())
        headers.push_back({{"header", "cookie"}, {"operation", "append"}, {"value", *cookie}});
    Json cookies = Json::array();
    for (const SiteCredentials::CookiePath& group : site.cookie_paths())
        cookies.push_back({{"path", group.path}, {"pairs", group.pairs}});
    // JSON is JavaScript: the texts go in as literals, whatever they hold.
    return "const start = " + Json(site.start_url()).dump() + ";\nconst headers = " + headers.dump() +
           ";\nconst cookies = " + cookies.dump() + ";\n" + kRulesScript;
}

void install_site_access(WebDriverClient& client, const SiteCredentials& site)
{
    const std::string page = std::string("chrome-extension://") + kSiteAccessExtensionId + "/ready.html";
    try {
        client.navigate_to(page);
    } catch (const WebDriverError& e) {
        throw WebDriverError(std::string("the browser did not load the extension that sends the site's headers "
                                         "and cookies: ") +
                             e.what());
    }
    std::string script;
    try {
        script = site_access_script(site);
    } catch (const Json::exception&) {
        // The checks of the headers and the cookie file refuse such text before a scan;
        // the JSON library's message would name a byte of the value.
        throw WebDriverError("a header's value or a cookie is not UTF-8 text, which the browser's rules cannot carry");
    }
    Json outcome;
    try {
        outcome = client.execute_script(script);
    } catch (const WebDriverError& e) {
        throw WebDriverError(std::string("the browser did not take the site's headers and cookies: ") + e.what());
    }
    if (!outcome.is_string() || !outcome.get<std::string>().empty())
        throw WebDriverError("the browser did not take the site's headers and cookies: " +
                             (outcome.is_string() ? outcome.get<std::string>() : outcome.dump()));
    client.navigate_to("about:blank");
}

}  // namespace pelmox
