#pragma once

#include <stdexcept>

namespace pelmox {

// A text that the URL parser rejects (for instance a malformed bracketed host).
class UrlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pelmox
