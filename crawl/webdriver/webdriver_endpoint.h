#pragma once
// A remote W3C WebDriver endpoint (a Selenium Grid's router, or any W3C server) as the
// user names it, e.g. "http://user:secret@grid:4444/wd/hub". The user information is
// kept apart from the address, so that the address can be shown and logged while the
// credentials go only into the Authorization header.

#include <stdexcept>
#include <string>
#include <string_view>

namespace pelmox {

struct WebDriverEndpoint {
    // scheme://host[:port][/path] without user information and without a trailing '/';
    // the only form of the endpoint that is ever shown.
    std::string url;
    // Percent-decoded; both empty when the text had no user information.
    std::string user;
    std::string password;

    [[nodiscard]] bool has_credentials() const { return !user.empty() || !password.empty(); }
};

// The text cannot be used as an endpoint; what() never contains its user information.
class EndpointError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// An http:// or https:// URL with a host, an optional port and path, and no query or
// fragment. Throws EndpointError.
[[nodiscard]] WebDriverEndpoint parse_webdriver_endpoint(std::string_view text);

// `text` with whatever stands before an '@' in its authority replaced by "***", for
// messages about a text that may not even parse.
[[nodiscard]] std::string without_user_information(std::string_view text);

}  // namespace pelmox
