#include "webdriver/webdriver_endpoint.h"

#include "probe/curl_handle.h"
#include "url/url_split.h"

#include <memory>

namespace pelmox {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

struct PartDeleter {
    void operator()(char* part) const noexcept { curl_free(part); }
};

// One part of the parsed URL; empty when the URL has none.
std::string part(CURLU* url, CURLUPart which, unsigned int flags = 0)
{
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || raw == nullptr) return {};
    const std::unique_ptr<char, PartDeleter> owned(raw);
    return raw;
}

bool has_part(CURLU* url, CURLUPart which)
{
    char* raw = nullptr;
    const CURLUcode code = curl_url_get(url, which, &raw, 0);
    curl_free(raw);
    return code == CURLUE_OK;
}

[[noreturn]] void refuse(const std::string& why, std::string_view text)
{
    throw EndpointError("the WebDriver endpoint " + why + ": " + without_user_information(text));
}

}  // namespace

WebDriverEndpoint parse_webdriver_endpoint(std::string_view text)
{
    curl::ensure_global_init();
    const UrlHandle url(curl_url());
    if (!url) throw EndpointError("curl_url failed");
    const std::string owned(text);
    if (owned.empty()) throw EndpointError("the WebDriver endpoint is empty");
    if (owned.find_first_of(" \t\r\n") != std::string::npos || owned.find('\0') != std::string::npos)
        refuse("contains white space", text);
    if (!is_http_scheme(scheme_of(owned))) refuse("is not an http:// or https:// address", text);
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK)
        refuse("is not a valid address", text);
    if (part(url.get(), CURLUPART_HOST).empty()) refuse("names no host", text);
    if (has_part(url.get(), CURLUPART_QUERY) || has_part(url.get(), CURLUPART_FRAGMENT))
        refuse("has a query or a fragment, which a WebDriver endpoint cannot have", text);

    WebDriverEndpoint endpoint;
    endpoint.user = part(url.get(), CURLUPART_USER, CURLU_URLDECODE);
    endpoint.password = part(url.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_OPTIONS, nullptr, 0);
    endpoint.url = part(url.get(), CURLUPART_URL);
    while (!endpoint.url.empty() && endpoint.url.back() == '/') endpoint.url.pop_back();
    if (endpoint.url.empty()) refuse("is not a valid address", text);
    return endpoint;
}

std::string without_user_information(std::string_view text)
{
    // Up to the last '@' anywhere after the scheme: a password may hold an unencoded
    // '/', '?' or '#', which would end the authority too early.
    const std::size_t slashes = text.find("//");
    const std::size_t begin = slashes == std::string_view::npos ? 0 : slashes + 2;
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos || at < begin) return std::string(text);
    std::string shown(text.substr(0, begin));
    shown.append("***").append(text.substr(at));
    return shown;
}

}  // namespace pelmox
