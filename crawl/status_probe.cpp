#include "status_probe.h"

namespace pelmox {

// Not built yet: no request is made, so no status is known.
StatusValue probe_status(std::string_view) noexcept { return kStatusError; }

}  // namespace pelmox
