#pragma once
// What a user gives for a site behind a login: headers ("Authorization: Basic ...") and
// a cookie file exported from a logged-in browser, read and checked before a scan starts.

#include <filesystem>
#include <string>
#include <vector>

#include "credentials/cookie_file.h"
#include "credentials/header_field.h"

namespace pelmox {

struct SiteAccess {
    std::vector<HeaderField> headers;  // in the order given, no name twice
    std::vector<FileCookie> cookies;   // the cookie file's, in its order
    std::string cookie_file;           // its name, for the log; empty without one
    [[nodiscard]] bool empty() const { return headers.empty() && cookie_file.empty(); }
};

// A file of header lines larger than this holds no headers.
inline constexpr std::size_t kMostHeaderFileBytes = 1 << 20;

// Reads `header_texts` (each "Name: value", or "@FILE" for the header lines of a file:
// one a line, blank lines and lines starting with '#' skipped) and the cookie file at
// `cookie_file` (none when empty). Throws CredentialsError for a header that
// parse_header_line refuses, a header name given twice (in any case), or a file that
// cannot be read or parsed; no message holds a value.
[[nodiscard]] SiteAccess read_site_access(const std::vector<std::string>& header_texts,
                                          const std::filesystem::path& cookie_file);

}  // namespace pelmox
