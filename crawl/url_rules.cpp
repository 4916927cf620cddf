#include "url_rules.h"

namespace pelmox {

std::string normalize_url(std::string_view url)
{
    url = url.substr(0, url.find('#'));
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

bool is_file_url(std::string_view) { throw UrlError("is_file_url: not built yet"); }
std::string authority_of(std::string_view) { throw UrlError("authority_of: not built yet"); }
std::string resolve_link(std::string_view, std::string_view)
{
    throw UrlError("resolve_link: not built yet");
}

}  // namespace pelmox
