#pragma once

#include <stdexcept>

namespace pelmox {

// A failure of the driver, the browser or the WebDriver exchange; what() is the
// component's own message text (for a W3C error, its value.message unchanged).
class WebDriverError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pelmox
