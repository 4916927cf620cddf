#pragma once
// The Netscape cookie file, as curl and the cookie export tools of browsers write it:
// one cookie a line, seven fields apart by tabs,
//
//     domain  include-subdomains  path  secure  expires  name  value
//
// "TRUE" or "FALSE" for the flags, the expiry in seconds since 1970 (0: a session
// cookie). Lines starting with '#' are comments, but "#HttpOnly_" before the domain
// marks an HttpOnly cookie (which goes to the server like any other).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/credentials_error.h"

namespace pelmox {

struct FileCookie {
    std::string domain;  // in lower case, without a leading '.'
    bool include_subdomains = false;
    std::string path;  // starts with '/'
    bool secure = false;
    std::int64_t expires = 0;  // seconds since 1970; 0: when the browser closes
    std::string name;
    std::string value;
};

// A cookie file larger than this is no export of a browser's cookies.
inline constexpr std::size_t kMostCookieFileBytes = 4 << 20;

// The cookies of a cookie file's text, in the file's order. Blank lines and comments
// are skipped; CR before LF is dropped; a line of six fields is a cookie with an empty
// value, as curl reads it. A line that is no cookie, or a cookie that could not go in a
// Cookie header (a ';' or a control character in its name or value, '=' in its name,
// text that is not UTF-8),
// throws CredentialsError, whose message starts with `name` and the line's number and
// never holds a value.
[[nodiscard]] std::vector<FileCookie> parse_cookie_file(std::string_view text, std::string_view name);

// parse_cookie_file of the file at `path`, named by its path. Throws CredentialsError
// when it cannot be read or is larger than kMostCookieFileBytes.
[[nodiscard]] std::vector<FileCookie> read_cookie_file(const std::filesystem::path& path);

}  // namespace pelmox
