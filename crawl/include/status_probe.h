#pragma once
// The HTTP status of one address: HEAD, then GET when the HEAD got no response.

#include <string_view>

#include "scan_types.h"

namespace pelmox {

// The final status code of a HEAD (redirects followed, 5 s per wait), or of a GET
// when the HEAD obtained no response, or "ERR". Never throws.
[[nodiscard]] StatusValue probe_status(std::string_view url) noexcept;

}  // namespace pelmox
