#pragma once
// One header that a user asks to send to the site, "Name: value", checked so that it
// stays one header line whatever it holds.

#include <string>
#include <string_view>

#include "credentials/credentials_error.h"

namespace pelmox {

struct HeaderField {
    std::string name;   // a token, as given
    std::string value;  // without the whitespace around it
};

// Whether `text` is an HTTP token (RFC 9110: letters, digits and !#$%&'*+-.^_`|~), not empty.
[[nodiscard]] bool is_http_token(std::string_view text) noexcept;

// Whether `text` is well-formed UTF-8 (no overlong form, surrogate or code point past
// U+10FFFF): the browser's rules carry only such text.
[[nodiscard]] bool is_utf8(std::string_view text) noexcept;

// "Name: value", the name a token, the value UTF-8 text without CR, LF, NUL or other
// control characters but the tab, not empty once trimmed. Names that HTTP itself sets (Host,
// Content-Length, Transfer-Encoding, Connection and the like) are refused, since
// neither the probe nor the browser could keep them. Throws CredentialsError, whose
// message starts with `where` ("--header", "headers.txt:3") and never holds the value.
[[nodiscard]] HeaderField parse_header_line(std::string_view line, std::string_view where);

}  // namespace pelmox
