#pragma once
// One page loaded the way the crawl loop loads it: Navigate To, the implicit wait, the
// source read at once.

#include <string>

#include "browser/browser_session.h"

namespace pelmox::test {

// The page's source; throws WebDriverError as the session does.
inline std::string load_page(BrowserSession& session, const std::string& address)
{
    session.navigate(address);
    session.set_implicit_wait(2);
    return session.get_page_source();
}

}  // namespace pelmox::test
