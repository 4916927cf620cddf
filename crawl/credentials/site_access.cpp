/*
 * Gathers the headers and cookies given by the user into one SiteAccess. Each header text is
 * either a header line itself or names a file of such lines, and both ways end in add_header, so a
 * name repeated between a file and a single header is caught too. The cookie file is read last,
 * and the first error ends the whole read with an exception.
 */
#include "credentials/site_access.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "base/ascii.h"

namespace pelmox {
namespace {

std::string read_header_file(const std::filesystem::path& path)
{
    const std::string name = path.string();
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw CredentialsError("the header file " + name + " is a folder");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw CredentialsError("the header file " + name + " cannot be read: " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    // The last chunk is usually short, which makes read() fail although bytes arrived; the
    // gcount() test keeps them.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        // Tested after each chunk, so reading stops at most one buffer past the limit.
        if (text.size() > kMostHeaderFileBytes)
            throw CredentialsError("the header file " + name + " is larger than 1 MiB");
    }
    if (in.bad()) throw CredentialsError("the header file " + name + " cannot be read: " + std::strerror(errno));
    return text;
}

void add_header(SiteAccess& access, HeaderField field, const std::string& where)
{
    for (const HeaderField& given : access.headers)
        if (equals_ignoring_ascii_case(given.name, field.name))
            throw CredentialsError(where + ": the header " + field.name + " is given twice");
    access.headers.push_back(std::move(field));
}

void add_header_file(SiteAccess& access, const std::filesystem::path& path)
{
    const std::string text = read_header_file(path);
    std::string_view rest = text;
    // The number rises for skipped lines as well, so an error names the line that an editor shows.
    for (std::size_t number = 1; !rest.empty(); ++number) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('#') || line.find_first_not_of(" \t") == std::string_view::npos) continue;
        const std::string where = path.string() + ":" + std::to_string(number);
        add_header(access, parse_header_line(line, where), where);
    }
}

}  // namespace

SiteAccess read_site_access(const std::vector<std::string>& header_texts, const std::filesystem::path& cookie_file)
{
    SiteAccess access;
    for (const std::string& text : header_texts) {
        if (text.starts_with('@')) add_header_file(access, text.substr(1));
        else add_header(access, parse_header_line(text, "--header"), "--header");
    }
    if (!cookie_file.empty()) {
        access.cookies = read_cookie_file(cookie_file);
        // Set even when the file holds no cookies, so empty() is false and the summary still
        // mentions the file.
        access.cookie_file = cookie_file.string();
    }
    return access;
}

}  // namespace pelmox
