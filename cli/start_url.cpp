/*
 * Refuses a start address by scheme, then authority, then host, so that each refusal names what is
 * wrong.
 */
#include "cli/start_url.h"

#include <exception>

#include "cli/usage_error.h"
#include "url/url_rules.h"
#include "url/url_split.h"

namespace pelmox {

void check_start_url(const std::string& text)
{
    if (!has_web_scheme(text))
        throw UsageError("the address to scan must begin with http:// or https://: " + text);
    // Declared outside the try, so that the UsageError for an empty host is not caught and wrapped
    // again.
    std::string authority;
    try {
        authority = authority_of(text);
    } catch (const std::exception& e) {
        throw UsageError("the address to scan cannot be parsed: " + text + " (" + e.what() + ")");
    }
    if (authority.empty()) throw UsageError("the address to scan names no host: " + text);
}

}  // namespace pelmox
