#pragma once

#include <stdexcept>

namespace pelmox {

// The workbook could not be built or saved; what() is the writer's own message.
class ReportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace pelmox
