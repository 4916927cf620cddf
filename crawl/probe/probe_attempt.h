#pragma once
// An attempt of the status probe: a HEAD, or the GET after a HEAD that got no response,
// each with the redirects it is answered with (probe_steps.h follows them).

namespace pelmox {

enum class ProbeMethod { head, get };

}  // namespace pelmox
