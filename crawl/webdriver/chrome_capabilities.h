#pragma once
// What the scanner asks of Chrome in New Session, shared by the browser session and the
// benchmarks' bare WebDriver loop so that both drive the same browser.

#include <string>

namespace pelmox {

// The value of New Session's "capabilities": exactly the two switches. Downloads are
// blocked by preference, so that a visited archive is never written into the user's home.
inline constexpr const char* kChromeCapabilities = R"({"alwaysMatch": {"browserName": "chrome",
    "goog:chromeOptions": {"args": ["--headless=new", "--disable-gpu"],
                           "prefs": {"download_restrictions": 3}}}})";

// The capabilities (JSON text, as kChromeCapabilities) of a session whose pages'
// subresources are read from chromedriver's performance log: the log of the network's
// events, and no upgrade of an https page's http images, audio and video to https, so
// that each request shows the address the page asked for. Throws nlohmann's parse error
// for text that is not JSON.
[[nodiscard]] std::string with_resource_log(const std::string& capabilities);

}  // namespace pelmox
