#pragma once
// What goes with every request of a probe besides its method and URL.

#include <memory>
#include <string>

#include "credentials/site_credentials.h"

namespace pelmox {

struct RequestSettings {
    // The User-Agent header; empty: libcurl sends none.
    std::string user_agent;
    // The site's own headers and cookies, for the requests to its origin; null: none.
    std::shared_ptr<const SiteCredentials> site;
};

}  // namespace pelmox
