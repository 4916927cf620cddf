/*
 * Turns link values into full addresses and answers small questions about an address, working on
 * the views that split_url cuts from a text. In resolve_link the link is cleaned, its authority,
 * path and query are chosen from link or page, dot segments go, and the parts are written out
 * percent-encoded. Those views point into the local link text, so it is altered only before the
 * split that feeds the result. A UrlError from a malformed authority passes through to the caller.
 */
#include "url_rules.h"

#include "url_split.h"

namespace pelmox {
namespace {

constexpr bool is_ascii_alnum_lower(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Browsers drop leading and trailing C0 controls and spaces from a link and remove every
// tab and line break inside it before they parse it.
std::string clean_link(std::string_view link)
{
    while (!link.empty() && static_cast<unsigned char>(link.front()) <= 0x20) link.remove_prefix(1);
    while (!link.empty() && static_cast<unsigned char>(link.back()) <= 0x20) link.remove_suffix(1);
    std::string cleaned;
    cleaned.reserve(link.size());
    for (const char c : link)
        if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    return cleaned;
}

// In http and https links a backslash before the query stands for "/", as browsers read it.
void backslashes_to_slashes(std::string& link)
{
    // Without a "?" or "#" this is npos and the whole link is scanned. In "a\b?c\d" only the first
    // backslash changes.
    const std::size_t end = link.find_first_of("?#");
    for (std::size_t i = 0; i < link.size() && i < end; ++i)
        if (link[i] == '\\') link[i] = '/';
}

// RFC 3986 5.2.4, output appended segment by segment.
std::string remove_dot_segments(std::string_view input)
{
    std::string output;
    output.reserve(input.size());
    // Traced on "/a/b/../c": "/a" and "/b" move to the output, "/../c" shrinks to "/c" and takes
    // "/b" back off, and the result is "/a/c".
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../") || input == "/..") {
            // The slash after the dots stays to open the next segment. A closing "/.." turns into
            // "/", so "/a/b/.." ends as "/a/".
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            const std::size_t last = output.rfind('/');
            // With no segment to take back the output is left empty, so "/../x" gives "/x" and
            // does not climb above the root.
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search steps over a leading slash, which belongs to the segment it opens;
            // otherwise the length would be 0 and the loop would not end.
            const std::size_t next = input.find('/', input.front() == '/' ? 1 : 0);
            const std::size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

// Characters that may not stand in a URL component, percent-encoded as browsers do
// (UTF-8 bytes, upper-case hex): controls, space, non-ASCII and the component's own set.
void append_encoded(std::string& out, std::string_view text, std::string_view also_encoded)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A percent sign is in none of the three sets below, so escapes already in the link
        // survive: "%20" does not become "%2520".
        if (byte <= 0x20 || byte >= 0x7F || also_encoded.find(c) != std::string_view::npos) {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
}

constexpr std::string_view kPathEncoded = "\"<>`{}";
constexpr std::string_view kQueryEncoded = "\"<>'";
constexpr std::string_view kFragmentEncoded = "\"<>`";

}  // namespace

std::string normalize_url(std::string_view url)
{
    // The fragment goes first so that a slash before it counts as trailing: "/b/#x" becomes "/b".
    url = url.substr(0, url.find('#'));
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

bool is_file_url(std::string_view url)
{
    const UrlParts parts = split_url(url);
    std::string_view path = parts.path;
    if (is_http_scheme(parts.scheme)) {
        // Parameters are cut from the last segment only: "/a;x/b.zip;v=1" is judged as
        // "/a;x/b.zip".
        const std::size_t last_segment = path.rfind('/');
        const std::size_t parameters =
            path.find(';', last_segment == std::string_view::npos ? 0 : last_segment);
        path = path.substr(0, parameters);
    }
    // "\.[a-z0-9]{1,8}$" on the lower-cased path: a dot, then one to eight letters or
    // digits that run to the end.
    std::size_t run = 0;
    // A count of 9 already means too long, so the scan stops there. "/a.tar.gz" stops at 2 on a
    // dot and passes; "/index" stops at 5 on a slash and fails.
    while (run < path.size() && run <= 8 && is_ascii_alnum_lower(ascii_lower(path[path.size() - 1 - run])))
        ++run;
    return run >= 1 && run <= 8 && run < path.size() && path[path.size() - 1 - run] == '.';
}

std::string authority_of(std::string_view url)
{
    const UrlParts parts = split_url(url);
    return parts.authority ? std::string(*parts.authority) : std::string();
}

std::string resolve_link(std::string_view page_url, std::string_view raw_link)
{
    const UrlParts base = split_url(page_url);
    std::string link = clean_link(raw_link);
    const std::optional<std::string_view> link_scheme = scheme_of(link);
    if (link_scheme && !(base.scheme && equals_ignoring_ascii_case(*link_scheme, *base.scheme))) {
        (void)split_url(link);  // a malformed authority is rejected here too
        return link;
    }
    // This must precede the split: "\\host\x" has to read as "//host/x" for its host to be found.
    if (is_http_scheme(base.scheme)) backslashes_to_slashes(link);

    // A link under the page's own scheme reads as a relative reference (non-strict).
    const UrlParts ref = split_url(link);

    // Absent and empty differ: an empty authority still writes its "//", an absent one writes
    // nothing.
    std::optional<std::string_view> authority;
    std::string path;
    std::optional<std::string_view> query;
    if (ref.authority) {
        authority = ref.authority;
        path = remove_dot_segments(ref.path);
        query = ref.query;
    } else if (ref.path.empty()) {
        authority = base.authority;
        path = base.path;
        // A bare "?" counts as a query, though empty, and replaces the page's.
        query = ref.query ? ref.query : base.query;
    } else if (ref.path.front() == '/') {
        authority = base.authority;
        path = remove_dot_segments(ref.path);
        query = ref.query;
    } else {
        authority = base.authority;
        std::string merged;
        // Without this slash the link "a" would run into the host name.
        if (base.authority && base.path.empty()) {
            merged = "/";
        } else {
            // The page's last segment is dropped: "/d/p.html" with "x" merges to "/d/x".
            const std::size_t last = base.path.rfind('/');
            if (last != std::string_view::npos) merged = base.path.substr(0, last + 1);
        }
        merged.append(ref.path);
        path = remove_dot_segments(merged);
        query = ref.query;
    }

    std::string result;
    result.reserve(page_url.size() + link.size() + 8);
    if (base.scheme) {
        for (const char c : *base.scheme) result.push_back(ascii_lower(c));
        result.push_back(':');
    }
    if (authority) {
        result.append("//");
        result.append(*authority);
    }
    append_encoded(result, path, kPathEncoded);
    if (query) {
        result.push_back('?');
        append_encoded(result, *query, kQueryEncoded);
    }
    // Only the link's own fragment is written; the page's is not inherited.
    if (ref.fragment) {
        result.push_back('#');
        append_encoded(result, *ref.fragment, kFragmentEncoded);
    }
    return result;
}

}  // namespace pelmox
