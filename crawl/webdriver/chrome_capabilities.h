#pragma once
// What the scanner asks of Chrome in New Session, shared by the browser session and the
// benchmarks' bare WebDriver loop so that both drive the same browser.

namespace pelmox {

// The value of New Session's "capabilities": exactly the two switches. Downloads are
// blocked by preference, so that a visited archive is never written into the user's home.
inline constexpr const char* kChromeCapabilities = R"({"alwaysMatch": {"browserName": "chrome",
    "goog:chromeOptions": {"args": ["--headless=new", "--disable-gpu"],
                           "prefs": {"download_restrictions": 3}}}})";

}  // namespace pelmox
