#pragma once
// The rules of the soft-404 check: which address cannot exist, and when a rendered page
// is the page a site gives for such addresses. Pure functions.
//
// Two pages are the same page when their titles are equal and their visible texts share
// at least kSameTextShare of their words (counted with repeats: twice the words in common
// over the words of both), each page's own address first taken out of its title and text
// (the full address, its path with and without the leading '/' unless it is "/", its last
// segment from 4 characters on, each also percent-decoded): a site's not-found page often echoes the address asked for, and
// may carry a token of its own (a request number, a time) that the share lets pass.

#include <string>
#include <string_view>
#include <vector>

namespace pelmox {

inline constexpr double kSameTextShare = 0.9;

// An address under the directory of `start_url` (its path up to its last '/') whose last
// segment is `token`, so that no page of the site has it.
[[nodiscard]] std::string soft_404_address(std::string_view start_url, std::string_view token);

// A page as the comparison sees it.
struct PageLikeness {
    std::string title;
    std::vector<std::string> words;  // sorted
};

// The page at `url` with that title and visible text, its own address taken out.
[[nodiscard]] PageLikeness likeness_of(std::string_view url, std::string_view title, std::string_view text);

[[nodiscard]] bool same_page(const PageLikeness& a, const PageLikeness& b);

}  // namespace pelmox
