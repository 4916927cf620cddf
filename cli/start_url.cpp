#include "start_url.h"

#include <exception>

#include "url_rules.h"
#include "usage_error.h"

namespace pelmox {
namespace {

bool starts_with_ignoring_case(const std::string& text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

void check_start_url(const std::string& text)
{
    if (!starts_with_ignoring_case(text, "http://") && !starts_with_ignoring_case(text, "https://"))
        throw UsageError("the address to scan must begin with http:// or https://: " + text);
    std::string authority;
    try {
        authority = authority_of(text);
    } catch (const std::exception& e) {
        throw UsageError("the address to scan cannot be parsed: " + text + " (" + e.what() + ")");
    }
    if (authority.empty()) throw UsageError("the address to scan names no host: " + text);
}

}  // namespace pelmox
