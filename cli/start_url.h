#pragma once
// What the command line takes as the address of a site to scan.

#include <string>

namespace pelmox {

// Throws UsageError unless `text` is an absolute http or https URL with a host, whose
// authority the URL rules accept.
void check_start_url(const std::string& text);

}  // namespace pelmox
