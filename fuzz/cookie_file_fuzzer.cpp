// The cookie-file reader on arbitrary bytes, and what its cookies put on the wire: every
// input is read as a Netscape cookie file; one it takes goes to two sites, and the
// header lines of their requests are checked.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "credentials/cookie_file.h"
#include "credentials/header_field.h"
#include "credentials/site_credentials.h"
#include "fuzz_check.h"

namespace {

using pelmox::CredentialsError;
using pelmox::FileCookie;

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool has_any(std::string_view text, std::string_view bytes) { return text.find_first_of(bytes) != std::string_view::npos; }

bool has_control(std::string_view text)
{
    for (const char c : text)
        if (is_control(c)) return true;
    return false;
}

void check_cookie(const FileCookie& cookie)
{
    FUZZ_CHECK(!cookie.domain.empty());
    FUZZ_CHECK(cookie.domain.front() != '.');
    for (const char c : cookie.domain) FUZZ_CHECK(!(c >= 'A' && c <= 'Z') && !is_control(c) && c != ' ' && c != '/');
    FUZZ_CHECK(cookie.path.starts_with('/'));
    FUZZ_CHECK(!has_control(cookie.path) && !has_any(cookie.path, ";"));
    FUZZ_CHECK(!has_control(cookie.name) && !has_any(cookie.name, ";= "));
    FUZZ_CHECK(!has_control(cookie.value) && !has_any(cookie.value, ";"));
    FUZZ_CHECK(!cookie.name.empty() || !cookie.value.empty());
    FUZZ_CHECK(pelmox::is_utf8(cookie.path) && pelmox::is_utf8(cookie.name) && pelmox::is_utf8(cookie.value));
    FUZZ_CHECK(cookie.expires >= 0);
}

// A request to the site gets at most one Cookie header, every line of it one line; a
// request to another origin gets nothing.
void check_requests(const pelmox::SiteCredentials& site, std::string_view on_site, std::string_view elsewhere)
{
    std::size_t cookie_lines = 0;
    for (const std::string& line : site.header_lines_for(on_site)) {
        FUZZ_CHECK(!has_any(line, std::string_view("\r\n\0", 3)));
        if (line.starts_with("Cookie: ")) ++cookie_lines;
    }
    FUZZ_CHECK(cookie_lines <= 1);
    FUZZ_CHECK(site.header_lines_for(elsewhere).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<FileCookie> cookies;
    try {
        cookies = pelmox::parse_cookie_file(text, "cookies.txt");
    } catch (const CredentialsError& e) {
        FUZZ_CHECK(std::string_view(e.what()).starts_with("cookies.txt:"));
        return 0;
    }
    std::size_t lines = 1;
    for (const char c : text) lines += c == '\n' ? 1 : 0;
    FUZZ_CHECK(cookies.size() <= lines);
    for (const FileCookie& cookie : cookies) check_cookie(cookie);

    pelmox::SiteAccess access;
    access.cookies = cookies;
    access.cookie_file = "cookies.txt";
    const std::time_t now = 1'800'000'000;
    check_requests(pelmox::SiteCredentials(access, "http://example.com/", now), "http://example.com/a/b?c",
                   "http://example.com:8080/a");
    check_requests(pelmox::SiteCredentials(access, "https://www.example.com:8443/", now),
                   "https://WWW.example.com:8443/", "http://www.example.com:8443/");
    return 0;
}
