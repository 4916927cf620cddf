// The URL rules on arbitrary text. The input is a page URL and a link separated by the
// first NUL byte; without one, the whole input is the link on a fixed page. Every text
// goes through all four rules.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "url/url_rules.h"

namespace {

using pelmox::UrlError;

void check_normalize(std::string_view text)
{
    const std::string normal = pelmox::normalize_url(text);
    FUZZ_CHECK(normal.find('#') == std::string::npos);
    FUZZ_CHECK(normal.empty() || normal.back() != '/');
    FUZZ_CHECK(text.substr(0, normal.size()) == normal);  // only ever cut, never changed
    FUZZ_CHECK(pelmox::normalize_url(normal) == normal);
}

void check_authority(std::string_view text)
{
    try {
        const std::string authority = pelmox::authority_of(text);
        if (!authority.empty()) FUZZ_CHECK(text.find(authority) != std::string_view::npos);
        FUZZ_CHECK(authority.find_first_of("/?#") == std::string::npos);
    } catch (const UrlError&) {
    }
}

void check_is_file(std::string_view text)
{
    try {
        if (pelmox::is_file_url(text)) FUZZ_CHECK(text.find('.') != std::string_view::npos);
    } catch (const UrlError&) {
    }
}

// Returns or throws the parser's error, and what it returns goes through the rules that
// the crawl loop applies next.
void check_resolve(std::string_view page, std::string_view link)
{
    std::string resolved;
    try {
        resolved = pelmox::resolve_link(page, link);
    } catch (const UrlError&) {
        return;
    }
    check_normalize(resolved);
    check_authority(pelmox::normalize_url(resolved));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string page = split == std::string_view::npos
                                 ? std::string("http://example.test/dir/page")
                                 : pelmox::normalize_url(input.substr(0, split));
    const std::string_view link = split == std::string_view::npos ? input : input.substr(split + 1);

    for (std::string_view text : {std::string_view(page), link}) {
        check_normalize(text);
        check_authority(text);
        check_is_file(text);
    }
    check_resolve(page, link);
    return 0;
}
