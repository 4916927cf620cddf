/*
 * Builds an address the site is not expected to have, and decides whether two rendered pages match
 * once their own addresses are set aside. likeness_of cuts a page's address out of its title and
 * text, then reduces them to a single-spaced title and a sorted word list. same_page takes two
 * such results and walks both lists in step, so it depends on the order that words_of gives them.
 */
#include "url/soft_404_rules.h"

#include <algorithm>

#include "url/anchor_rules.h"

namespace pelmox {
namespace {

// Every occurrence of each of `parts` (longest first) cut out of `text`, a space left in
// its place. Built afresh for each part: replace() in place trips a false -Wrestrict in
// g++ 12.
std::string without(std::string_view text, std::vector<std::string> parts)
{
    // The full address contains the path, and the path contains the last segment. Cutting a short
    // part first would break up the longer ones, which would then no longer be found.
    std::sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string result(text);
    std::string next;
    for (const std::string& part : parts) {
        // An empty part has to be skipped: find() would match it at `from` again and again, and
        // the loop would not advance.
        if (part.empty() || result.find(part) == std::string::npos) continue;
        next.clear();
        std::size_t from = 0;
        for (std::size_t at = result.find(part); at != std::string::npos; at = result.find(part, from)) {
            next.append(result, from, at - from).push_back(' ');
            from = at + part.size();
        }
        next.append(result, from, std::string::npos);
        result.swap(next);
    }
    return result;
}

constexpr std::size_t kLeastCutSegment = 4;
constexpr const char* kSpaces = " \t\n\r\f";

std::vector<std::string> words_of(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t begin = text.find_first_not_of(kSpaces, at);
        if (begin == std::string_view::npos) break;
        // With no space after the word, find_first_of gives npos, which min() turns into the end
        // of the text.
        const std::size_t end = std::min(text.find_first_of(kSpaces, begin), text.size());
        words.emplace_back(text.substr(begin, end - begin));
        at = end;
    }
    // Repeats stay in the list, so a word used three times counts three times in same_page.
    std::sort(words.begin(), words.end());
    return words;
}

// The path of `url`: from the first '/' after its authority to its query or fragment.
std::string_view path_of(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    // Starting past "://" keeps the slashes of the scheme separator from being taken for the start
    // of the path.
    const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
    const std::size_t slash = url.find('/', authority);
    if (slash == std::string_view::npos) return {};
    const std::string_view path = url.substr(slash);
    return path.substr(0, path.find_first_of("?#"));
}

}  // namespace

std::string soft_404_address(std::string_view start_url, std::string_view token)
{
    const std::string_view bare = start_url.substr(0, start_url.find_first_of("?#"));
    const std::string_view path = path_of(bare);
    std::string address(bare.substr(0, bare.size() - path.size()));
    address.append(path.substr(0, path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1));
    if (path.empty()) address.push_back('/');
    return address.append(token);
}

PageLikeness likeness_of(std::string_view url, std::string_view title, std::string_view text)
{
    const std::string_view path = path_of(url);
    const std::string_view segment = path.substr(path.empty() ? 0 : path.rfind('/') + 1);
    // Short ones are left: cut out of every word, they would change the text itself.
    std::vector<std::string> parts{std::string(url)};
    if (path.size() > 1) parts.insert(parts.end(), {std::string(path), std::string(path.substr(1))});
    if (segment.size() >= kLeastCutSegment) parts.emplace_back(segment);
    // The count is fixed before the loop, because the loop appends to the same vector and would
    // otherwise decode its own output.
    const std::size_t written = parts.size();
    for (std::size_t i = 0; i < written; ++i) parts.push_back(decode_fragment(parts[i]));

    PageLikeness likeness;
    likeness.words = words_of(without(text, parts));
    // The title's words in their order, one space apart.
    const std::string title_left = without(title, parts);
    for (std::size_t at = 0; at < title_left.size();) {
        const std::size_t begin = title_left.find_first_not_of(kSpaces, at);
        if (begin == std::string::npos) break;
        const std::size_t end = std::min(title_left.find_first_of(kSpaces, begin), title_left.size());
        if (!likeness.title.empty()) likeness.title.push_back(' ');
        likeness.title.append(title_left, begin, end - begin);
        at = end;
    }
    return likeness;
}

bool same_page(const PageLikeness& a, const PageLikeness& b)
{
    if (a.title != b.title) return false;
    if (a.words.empty() && b.words.empty()) return true;
    std::size_t common = 0;
    // A merge of two sorted lists: the smaller word is passed over, and an equal pair is counted
    // once and consumed on both sides.
    for (auto i = a.words.begin(), j = b.words.begin(); i != a.words.end() && j != b.words.end();) {
        if (*i < *j) ++i;
        else if (*j < *i) ++j;
        else ++common, ++i, ++j;
    }
    // With 20 words on each side, 19 in common give 38 against a threshold of 36 and pass; 17 give
    // 34 and fail.
    return 2.0 * static_cast<double>(common) >= kSameTextShare * static_cast<double>(a.words.size() + b.words.size());
}

}  // namespace pelmox
