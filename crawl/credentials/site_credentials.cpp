/*
 * Decides at construction which cookies of the file the start URL's origin gets, and later
 * answers, request by request, which header lines go along. The constructor puts each cookie into
 * a path group or into one of three counts of cookies left out, and the other methods only read
 * these. header_lines_for first asks on_site, then joins the given Cookie header with the groups
 * whose path matches. summary turns the same counts into a log line that names headers but not
 * their values.
 */
#include "credentials/site_credentials.h"

#include <algorithm>
#include <exception>

#include "base/ascii.h"
#include "url/url_split.h"

namespace pelmox {
namespace {

constexpr std::string_view kCookie = "Cookie";

// Falls back to "/" for a URL that has a host but no path, so that cookies of path "/" still match
// it.
std::string request_path_of(std::string_view url)
{
    try {
        const std::string_view path = split_url(url).path;
        if (path.starts_with('/')) return std::string(path);
    } catch (const std::exception&) {
        // an origin was found, so the split succeeds; "/" is the safe answer anyway
    }
    return "/";
}

std::string plural(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}


}  // namespace

// A bare prefix is not enough: "/docs" matches "/docs/a" but not "/docsearch", where the next
// character is 'e'. The index is in range, because the equal sizes have already returned and the
// request path is then the longer one.
bool cookie_path_matches(std::string_view cookie_path, std::string_view request_path) noexcept
{
    if (!request_path.starts_with(cookie_path)) return false;
    return request_path.size() == cookie_path.size() || cookie_path.ends_with('/') ||
           request_path[cookie_path.size()] == '/';
}

bool cookie_domain_matches(std::string_view domain, bool include_subdomains, std::string_view host) noexcept
{
    if (equals_ignoring_ascii_case(domain, host)) return true;
    if (!include_subdomains || is_ip_host(host) || host.size() <= domain.size() + 1) return false;
    return host[host.size() - domain.size() - 1] == '.' &&
           equals_ignoring_ascii_case(host.substr(host.size() - domain.size()), domain);
}

SiteCredentials::SiteCredentials(SiteAccess access, std::string_view start_url, std::time_t now)
    : access_(std::move(access)), start_url_(start_url)
{
    const std::optional<Origin> origin = origin_of(start_url);
    if (!origin)
        throw CredentialsError("headers and cookies go to a site's http(s) origin, and " + std::string(start_url) +
                               " has none");
    origin_ = *origin;

    for (const FileCookie& cookie : access_.cookies) {
        // Each cookie lands in exactly one count, by the first test it fails, so the four counts
        // add up to the cookies in the file. An expired cookie for another host counts in
        // other_hosts_ only.
        if (!cookie_domain_matches(cookie.domain, cookie.include_subdomains, origin_.host)) {
            ++other_hosts_;
            continue;
        }
        // Without the test for 0, a session cookie would look long expired.
        if (cookie.expires != 0 && cookie.expires <= now) {
            ++expired_;
            continue;
        }
        if (cookie.secure && origin_.scheme != "https") {
            ++secure_only_;
            continue;
        }
        ++cookies_sent_;
        // Groups form in the order in which their paths first appear, and the pairs of a group
        // keep the file's order.
        auto group = std::find_if(cookie_paths_.begin(), cookie_paths_.end(),
                                  [&](const CookiePath& p) { return p.path == cookie.path; });
        if (group == cookie_paths_.end()) group = cookie_paths_.insert(cookie_paths_.end(), {cookie.path, {}});
        if (!group->pairs.empty()) group->pairs += "; ";
        // A cookie without a name goes as its bare value, without '='.
        group->pairs += cookie.name.empty() ? cookie.value : cookie.name + "=" + cookie.value;
    }
    // Longer paths go first in a Cookie header, as RFC 6265 advises; being stable, the sort leaves
    // paths of equal length in the order they were found.
    std::stable_sort(cookie_paths_.begin(), cookie_paths_.end(),
                     [](const CookiePath& a, const CookiePath& b) { return a.path.size() > b.path.size(); });
}

bool SiteCredentials::on_site(std::string_view url) const noexcept
{
    const std::optional<Origin> origin = origin_of(url);
    return origin && *origin == origin_;
}

std::vector<std::string> SiteCredentials::header_lines_for(std::string_view url) const
{
    std::vector<std::string> lines;
    if (!on_site(url)) return lines;
    // The given Cookie header leads and the file's cookies join it in the same line. With "a=1"
    // given and a matching group "b=2; c=3", the result is "Cookie: a=1; b=2; c=3".
    std::string cookie = cookie_header_given().value_or("");
    const std::string path = request_path_of(url);
    for (const CookiePath& group : cookie_paths_) {
        if (!cookie_path_matches(group.path, path)) continue;
        if (!cookie.empty()) cookie += "; ";
        cookie += group.pairs;
    }
    for (const HeaderField& header : plain_headers()) lines.push_back(header.name + ": " + header.value);
    if (!cookie.empty()) lines.push_back(std::string(kCookie) + ": " + cookie);
    return lines;
}

std::vector<HeaderField> SiteCredentials::plain_headers() const
{
    std::vector<HeaderField> plain;
    for (const HeaderField& header : access_.headers)
        if (!equals_ignoring_ascii_case(header.name, kCookie)) plain.push_back(header);
    return plain;
}

std::optional<std::string> SiteCredentials::cookie_header_given() const
{
    for (const HeaderField& header : access_.headers)
        if (equals_ignoring_ascii_case(header.name, kCookie)) return header.value;
    return std::nullopt;
}

std::string SiteCredentials::summary() const
{
    std::vector<std::string> parts;
    if (!access_.headers.empty()) {
        std::string names;
        for (const HeaderField& header : access_.headers) names += (names.empty() ? "" : ", ") + header.name;
        parts.push_back(std::string(access_.headers.size() == 1 ? "the header " : "the headers ") + names);
    }
    if (!access_.cookie_file.empty()) {
        // cookies_sent_ counts the cookies for the origin whatever their path, so a single request
        // may carry fewer.
        std::string cookies = std::to_string(cookies_sent_) + " of the " + plural(access_.cookies.size(), "cookie", "cookies") +
                  " in " + access_.cookie_file;
        std::vector<std::string> left;
        if (other_hosts_ > 0) left.push_back(std::to_string(other_hosts_) + " for other hosts");
        if (expired_ > 0) left.push_back(std::to_string(expired_) + " expired");
        if (secure_only_ > 0) left.push_back(std::to_string(secure_only_) + " for https only");
        if (!left.empty()) {
            cookies += " (";
            for (std::size_t i = 0; i < left.size(); ++i) cookies += (i == 0 ? "" : ", ") + left[i];
            cookies += ")";
        }
        parts.push_back(cookies);
    }
    std::string text = origin_text(origin_) + " gets ";
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : " and ") + parts[i];
    return text + " with each of its requests; no other host gets them";
}

}  // namespace pelmox
