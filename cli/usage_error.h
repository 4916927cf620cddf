#pragma once

#include <stdexcept>

namespace pelmox {

// The command line or one of its values cannot be used; what() says why, for the user.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pelmox
