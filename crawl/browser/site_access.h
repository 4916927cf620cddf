#pragma once
// The site's headers and cookies in the browser, for its origin only. WebDriver's Add
// Cookie scopes a cookie by host, not port, and DevTools' Network.setExtraHTTPHeaders
// has no URL filter, so neither keeps them off another port or host that a page asks.
// A small extension (Manifest V3, in site_access_extension/, packed into the program)
// travels in the capabilities, so it reaches a browser on a Grid too, and holds no
// secret: once the session is open, its page is shown and the session's
// declarativeNetRequest rules are set from there: a regexFilter on the start URL's
// origin, modifyHeaders setting the headers, and per cookie path one rule appending the
// file's cookies to the browser's own Cookie header. Session rules live in memory only,
// and end with the browser.

#include <string>

namespace pelmox {

class SiteCredentials;
class WebDriverClient;

// The extension's id, fixed by the key in its manifest.
inline constexpr const char* kSiteAccessExtensionId = "iokmlklgkknhanlbgeeiiablllbbeoho";

// New Session's capabilities (JSON text) with the extension added to those of Chrome.
[[nodiscard]] std::string with_site_access_extension(const std::string& capabilities);

// The script that sets the rules, run on the extension's page; its value is empty once
// every rule matches what it should, else why not.
[[nodiscard]] std::string site_access_script(const SiteCredentials& site);

// Sets the rules in the session's browser and checks them, then leaves the browser on
// about:blank. Throws WebDriverError, with a message that holds no header's or cookie's
// value, when the extension did not load or the rules were not taken.
void install_site_access(WebDriverClient& client, const SiteCredentials& site);

}  // namespace pelmox
