#include "url/url_rules.h"

#include <array>

#include "base/ascii.h"
#include "url/url_split.h"

namespace pelmox {
namespace {

constexpr bool is_ascii_alnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
constexpr bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Byte classes, looked up in one table: the hot path must not call memchr per byte.
enum ByteClass : unsigned char {
    kTabOrNewline = 1 << 0,    // removed from a link value anywhere
    kQueryOrFragment = 1 << 1, // '?' or '#': where backslashes stop standing for '/'
    kPathEncoded = 1 << 2,     // percent-encoded by browsers in an http(s) path,
    kQueryEncoded = 1 << 3,    // in an http(s) query,
    kFragmentEncoded = 1 << 4, // in a fragment (WHATWG URL standard)
};

constexpr std::array<unsigned char, 256> make_byte_classes()
{
    std::array<unsigned char, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        // C0 controls, space, DEL and every non-ASCII byte are encoded in each component.
        if (byte <= 0x20 || byte >= 0x7F) table[byte] |= kPathEncoded | kQueryEncoded | kFragmentEncoded;
    }
    table['\t'] |= kTabOrNewline;
    table['\n'] |= kTabOrNewline;
    table['\r'] |= kTabOrNewline;
    table['?'] |= kQueryOrFragment;
    table['#'] |= kQueryOrFragment;
    for (const unsigned char c : std::string_view("\"<>`{}")) table[c] |= kPathEncoded;
    for (const unsigned char c : std::string_view("\"<>'")) table[c] |= kQueryEncoded;
    for (const unsigned char c : std::string_view("\"<>`")) table[c] |= kFragmentEncoded;
    return table;
}
constexpr std::array<unsigned char, 256> kByteClasses = make_byte_classes();

constexpr bool has_class(char c, ByteClass byte_class)
{
    return (kByteClasses[static_cast<unsigned char>(c)] & byte_class) != 0;
}

// The position of the first byte of `text` in `byte_class`, or npos.
std::size_t find_class(std::string_view text, ByteClass byte_class)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (has_class(text[i], byte_class)) return i;
    return std::string_view::npos;
}

// What a browser does to a link value before it parses it: leading and trailing C0
// controls and spaces go, and so does every tab, CR and LF inside. Returns a view of
// `raw`, or of `scratch` when something inside had to be removed.
std::string_view clean_link(std::string_view raw, std::string& scratch)
{
    while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
    if (find_class(raw, kTabOrNewline) == std::string_view::npos) return raw;
    scratch.reserve(raw.size());
    for (const char c : raw)
        if (!has_class(c, kTabOrNewline)) scratch.push_back(c);
    return scratch;
}

// In an http(s) reference a backslash before the query stands for '/', as browsers read it.
std::string_view backslashes_to_slashes(std::string_view link, std::string& scratch)
{
    const std::size_t end = find_class(link, kQueryOrFragment);
    const std::size_t first = link.substr(0, end).find('\\');
    if (first == std::string_view::npos) return link;
    if (scratch.data() != link.data()) scratch.assign(link);
    for (std::size_t i = first; i < scratch.size() && i < end; ++i)
        if (scratch[i] == '\\') scratch[i] = '/';
    return scratch;
}

// "." and ".." segments; for http(s) also their percent-encoded spellings ("%2e"), which
// browsers treat the same.
bool is_dot_segment(std::string_view s, bool browser)
{
    return s == "." || (browser && equals_ignoring_ascii_case(s, "%2e"));
}
bool is_dot_dot_segment(std::string_view s, bool browser)
{
    if (s == "..") return true;
    if (!browser) return false;
    return equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
           equals_ignoring_ascii_case(s, "%2e%2e");
}

// RFC 3986 5.2.4 on text[from, end), in place: the output never outgrows the input, so it
// is written over the text already read. Every byte is read once and written or dropped at
// most once, so the work is linear in the path.
void remove_dot_segments(std::string& text, std::size_t from, bool browser)
{
    const std::size_t end = text.size();
    std::size_t read = from;
    std::size_t write = from;
    const auto copy = [&](std::size_t begin, std::size_t stop) {
        while (begin < stop) text[write++] = text[begin++];
    };
    const auto next_slash = [&](std::size_t pos) {
        const std::size_t slash = text.find('/', pos);
        return slash == std::string::npos || slash > end ? end : slash;
    };
    while (read < end) {
        if (text[read] != '/') {  // a relative first segment: "./" and "../" just go
            const std::size_t stop = next_slash(read);
            const std::string_view segment(text.data() + read, stop - read);
            if (is_dot_segment(segment, browser) || is_dot_dot_segment(segment, browser)) {
                read = stop < end ? stop + 1 : end;
            } else {
                copy(read, stop);
                read = stop;
            }
            continue;
        }
        const std::size_t stop = next_slash(read + 1);
        const std::string_view segment(text.data() + read + 1, stop - read - 1);
        if (is_dot_segment(segment, browser)) {
            if (stop == end) text[write++] = '/';  // "/a/." ends in '/'
        } else if (is_dot_dot_segment(segment, browser)) {
            while (write > from && text[write - 1] != '/') --write;  // drop the last segment
            if (write > from) --write;                               // and its '/'
            if (stop == end) text[write++] = '/';
        } else {
            copy(read, stop);
        }
        read = stop;
    }
    text.resize(write);
}

// Appends a component of the link; for http(s), with the bytes that browsers percent-encode
// in that component (upper-case hex digits). '%' itself is never encoded.
void append_component(std::string& out, std::string_view text, ByteClass encoded, bool browser)
{
    if (!browser) {
        out.append(text);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::size_t plain = 0;  // start of the run not yet appended
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!has_class(text[i], encoded)) continue;
        const auto byte = static_cast<unsigned char>(text[i]);
        out.append(text.substr(plain, i - plain));
        const char escape[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        out.append(escape, 3);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

}  // namespace

std::string normalize_url(std::string_view url)
{
    url = url.substr(0, url.find('#'));
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

bool is_file_url(std::string_view url)
{
    const UrlParts parts = split_url(url);
    std::string_view path = parts.path;
    if (is_http_scheme(parts.scheme)) {  // the parameters of the last segment
        const std::size_t last_slash = path.rfind('/');
        path = path.substr(0, path.find(';', last_slash == std::string_view::npos ? 0 : last_slash));
    }
    // "\.[a-z0-9]{1,8}$" in the lower-cased path: a '.', then one to eight ASCII letters
    // or digits running to the end. Lower-casing only matters for ASCII letters here.
    std::size_t run = 0;
    while (run < path.size() && run <= 8 && is_ascii_alnum(path[path.size() - 1 - run])) ++run;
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
    std::string scratch;
    std::string_view link = clean_link(raw_link, scratch);

    // Another scheme than the page's: returned as written (once cleaned), after the
    // split has judged its authority.
    const std::optional<std::string_view> link_scheme = scheme_of(link);
    if (link_scheme && !(base.scheme && equals_ignoring_ascii_case(*link_scheme, *base.scheme))) {
        (void)split_url(link);
        return std::string(link);
    }

    // The link has no scheme or the page's own, which is then disregarded (non-strict).
    // On an http(s) page it is read as a browser reads it; the page's text stays as written.
    const bool browser = is_http_scheme(base.scheme);
    if (browser) link = backslashes_to_slashes(link, scratch);
    const UrlParts ref = browser ? split_url_as_browser(link) : split_url(link);

    std::string out;
    out.reserve(page_url.size() + link.size() + 16);
    if (base.scheme) {
        for (const char c : *base.scheme) out.push_back(ascii_lower(c));
        out.push_back(':');
    }
    const std::optional<std::string_view> authority = ref.authority ? ref.authority : base.authority;
    if (authority) {
        out.append("//");
        out.append(*authority);
    }
    const std::size_t path_start = out.size();
    if (!ref.authority && ref.path.empty()) {
        out.append(base.path);
        if (ref.query) {
            out.push_back('?');
            append_component(out, *ref.query, kQueryEncoded, browser);
        } else if (base.query) {
            out.push_back('?');
            out.append(*base.query);
        }
    } else {
        if (!ref.authority && ref.path.front() != '/') {  // merge with the page's directory
            if (base.path.empty()) {
                out.push_back('/');
            } else {
                const std::size_t last_slash = base.path.rfind('/');
                if (last_slash != std::string_view::npos) out.append(base.path.substr(0, last_slash + 1));
            }
        }
        append_component(out, ref.path, kPathEncoded, browser);
        remove_dot_segments(out, path_start, browser);
        if (ref.query) {
            out.push_back('?');
            append_component(out, *ref.query, kQueryEncoded, browser);
        }
    }
    if (ref.fragment) {
        out.push_back('#');
        append_component(out, *ref.fragment, kFragmentEncoded, browser);
    }
    return out;
}

}  // namespace pelmox
