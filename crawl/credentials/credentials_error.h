#pragma once

#include <stdexcept>

namespace pelmox {

// A header or a cookie file that cannot be used; what() says which and why, for the
// user, and never holds a header's value or a cookie's.
class CredentialsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pelmox
