// The compact URL collections of the scan state against the standard containers they
// stand in for: same answers, same order, across block boundaries and table growth; the
// set also iterates in the order its texts first went in.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "url/url_store.h"

namespace pelmox {
namespace {

// Texts of many lengths: empty, short, around a block's size and far beyond it.
std::string text_number(int i)
{
    if (i % 997 == 0) return std::string(70'000 + i, static_cast<char>('a' + i % 26));
    if (i % 101 == 0) return "";
    return "http://site.test/page-" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'x');
}

TEST(UrlSet, AnswersAsAHashSetDoes)
{
    UrlSet set;
    std::unordered_set<std::string> model;
    std::vector<std::string> first_seen;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 20'000; i += 1 + round) {
            const std::string text = text_number(i);
            const auto [stored, added] = set.insert(text);
            EXPECT_EQ(added, model.insert(text).second) << i;
            if (added) first_seen.push_back(text);
            EXPECT_EQ(stored, text);
        }
    }
    EXPECT_EQ(set.size(), model.size());
    EXPECT_TRUE(std::equal(set.begin(), set.end(), first_seen.begin(), first_seen.end()));
    for (int i = 0; i < 21'000; ++i) {
        const std::string text = text_number(i);
        EXPECT_EQ(set.count(text), model.count(text)) << i;
        EXPECT_FALSE(set.contains(text + "?")) << i;
    }
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(text_number(1)));
    EXPECT_TRUE(set.insert(text_number(1)).second);
}

TEST(UrlQueue, GivesBackWhatWentInFirstInFirstOut)
{
    UrlQueue queue;
    std::deque<std::string> model;
    int next = 0;
    // Fill and drain in waves, so that blocks are freed while others are being filled.
    for (int wave = 0; wave < 6; ++wave) {
        for (int i = 0; i < 5'000 + wave * 1'000; ++i) {
            model.push_back(text_number(next++));
            queue.push_back(model.back());
        }
        const std::size_t take = wave % 2 == 0 ? model.size() / 2 : model.size();
        for (std::size_t i = 0; i < take; ++i) {
            ASSERT_EQ(queue.size(), model.size());
            ASSERT_EQ(queue.front(), model.front());
            queue.pop_front();
            model.pop_front();
        }
    }
    EXPECT_EQ(queue.empty(), model.empty());
    queue.push_back("again");
    EXPECT_EQ(queue.front(), "again");
    queue = {};
    EXPECT_TRUE(queue.empty());
}

}  // namespace
}  // namespace pelmox
