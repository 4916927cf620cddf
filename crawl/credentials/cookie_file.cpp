/*
 * Reads a tab-separated cookie file into a list of cookies, refusing the whole file at the first
 * malformed line. The reader loads the file up to a size limit and passes the text, with the path
 * as its name, to the text parser. That one strips line endings and comments, counts lines, and
 * hands each remaining line to the line parser, which splits it into fields and checks them in
 * order. Failures are thrown as CredentialsError, those about a line starting with the name and
 * line number.
 */
#include "credentials/cookie_file.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/ascii.h"
#include "credentials/header_field.h"

namespace pelmox {
namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";
constexpr std::size_t kFields = 7;

class LineError {
public:
    LineError(std::string_view name, std::size_t line) : head_(std::string(name) + ":" + std::to_string(line) + ": ") {}
    [[nodiscard]] CredentialsError operator()(const std::string& why) const { return CredentialsError(head_ + why); }

private:
    std::string head_;
};

bool parse_flag(std::string_view text, bool& flag)
{
    if (equals_ignoring_ascii_case(text, "TRUE")) flag = true;
    else if (equals_ignoring_ascii_case(text, "FALSE")) flag = false;
    else return false;
    return true;
}

// Whole seconds; some exporters write a fraction, which is dropped.
bool parse_expiry(std::string_view text, std::int64_t& expires)
{
    // "1700000000.25" gives 1700000000 and "12." gives 12, but ".5" is refused, since nothing is
    // left before the dot.
    if (const std::size_t dot = text.find('.'); dot != std::string_view::npos) {
        for (const char c : text.substr(dot + 1))
            if (c < '0' || c > '9') return false;
        text = text.substr(0, dot);
    }
    // Eighteen digits stay below the int64_t maximum of about 9.22e18, so the sum below cannot
    // overflow. A minus sign is refused as a non-digit.
    if (text.empty() || text.size() > 18) return false;
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    expires = value;
    return true;
}

// What a Cookie header could not carry as one "name=value" pair.
bool fits_cookie_header(std::string_view text, bool is_name)
{
    for (const char c : text) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // all non-ASCII UTF-8 text would be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == ';') return false;
        if (is_name && (c == '=' || c == ' ')) return false;
    }
    return true;
}

FileCookie parse_line(std::string_view line, const LineError& error)
{
    std::array<std::string_view, kFields> fields{};
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        // Tested before the store, so an eighth field throws instead of writing past the array.
        if (count == kFields) throw error("a cookie line has more than 7 fields");
        fields[count++] = line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    // Six fields mean that the tab before an empty value is missing too. The check further down
    // still refuses the line if the name is also empty.
    if (count == kFields - 1) fields[count++] = {};  // no value
    if (count != kFields)
        throw error("a cookie line needs 7 fields apart by tabs (domain, include-subdomains, path, secure, "
                    "expires, name, value), and this one has " + std::to_string(count));

    FileCookie cookie;
    std::string_view domain = fields[0];
    while (domain.starts_with('.')) domain.remove_prefix(1);
    if (domain.empty()) throw error("the cookie has no domain");
    for (const char c : domain)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '/')
            throw error("the cookie's domain is no host name");
    cookie.domain = ascii_lowercase(domain);
    if (!parse_flag(fields[1], cookie.include_subdomains))
        throw error("the second field (include subdomains) is neither TRUE nor FALSE");
    if (!fields[2].starts_with('/')) throw error("the cookie's path does not start with '/'");
    if (!fits_cookie_header(fields[2], false)) throw error("the cookie's path holds a control character or ';'");
    cookie.path = fields[2];
    if (!parse_flag(fields[3], cookie.secure)) throw error("the fourth field (secure) is neither TRUE nor FALSE");
    if (!parse_expiry(fields[4], cookie.expires)) throw error("the fifth field (expires) is not a number of seconds");
    if (!fits_cookie_header(fields[5], true))
        throw error("the cookie's name holds a space, '=', ';' or a control character");
    if (fields[5].empty() && fields[6].empty()) throw error("the cookie has neither a name nor a value");
    if (!fits_cookie_header(fields[6], false)) throw error("the value of the cookie " + std::string(fields[5]) +
                                                           " holds ';' or a control character");
    if (!is_utf8(fields[2]) || !is_utf8(fields[5]) || !is_utf8(fields[6]))
        throw error("the cookie's path, name or value is not UTF-8 text");
    cookie.name = fields[5];
    cookie.value = fields[6];
    return cookie;
}

}  // namespace

std::vector<FileCookie> parse_cookie_file(std::string_view text, std::string_view name)
{
    std::vector<FileCookie> cookies;
    std::size_t number = 0;
    // A final line without a newline is still parsed, and a newline at the very end adds no extra
    // line.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Counted before anything is skipped, so that errors give the line's real position in the
        // file.
        ++number;
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Must come before the '#' test, or these cookies would be dropped as comments:
        // "#HttpOnly_example.com" goes on as "example.com".
        if (line.starts_with(kHttpOnlyPrefix)) line.remove_prefix(kHttpOnlyPrefix.size());
        else if (line.starts_with('#')) continue;
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        cookies.push_back(parse_line(line, LineError(name, number)));
    }
    return cookies;
}

std::vector<FileCookie> read_cookie_file(const std::filesystem::path& path)
{
    const std::string name = path.string();
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw CredentialsError("the cookie file " + name + " is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CredentialsError("the cookie file " + name + " cannot be read: " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    // The last, partly filled read fails but still delivers bytes, which gcount reports.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMostCookieFileBytes)
            throw CredentialsError("the cookie file " + name + " is larger than " +
                                   std::to_string(kMostCookieFileBytes >> 20) + " MiB: no browser's export");
    }
    // Reaching the end also sets the fail state, so only bad() tells a read error apart.
    if (in.bad()) throw CredentialsError("the cookie file " + name + " cannot be read: " + std::strerror(errno));
    return parse_cookie_file(text, name);
}

}  // namespace pelmox
