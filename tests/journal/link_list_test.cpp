// The packed list of a visit's links: what goes in comes out, in order, with its mark,
// whatever its length; bytes cut short are told apart from a list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "journal/link_list.h"

namespace pelmox {
namespace {

TEST(LinkList, GivesBackEveryLinkInOrderWithItsMark)
{
    // Lengths around the varint's steps: 63/64 (one byte with the mark), 8191/8192 (two).
    struct Link {
        std::string url;
        bool booked;
    };
    const std::vector<Link> links{
        {"", false}, {"http://site.test/a", true}, {std::string(63, 'x'), true}, {std::string(64, 'y'), false},
        {std::string(8191, 'z'), true}, {std::string(8192, 'w'), false}, {std::string(1 << 21, 'v'), true},
        {"http://site.test/a", false}, {std::string("nul\0inside", 10), true}};
    LinkListWriter writer;
    for (const Link& link : links) writer.add(link.url, link.booked);

    LinkListReader reader(writer.bytes());
    PackedLink link;
    for (const Link& expected : links) {
        ASSERT_TRUE(reader.next(link));
        EXPECT_EQ(link.url, expected.url);
        EXPECT_EQ(link.booked, expected.booked);
    }
    EXPECT_FALSE(reader.next(link));

    // Every cut inside a link is told, and a length that never ends.
    writer.clear();
    writer.add("http://site.test/b", true);
    const std::string one(writer.bytes());
    for (std::size_t cut = 1; cut < one.size(); ++cut) {
        LinkListReader cut_short(std::string_view(one).substr(0, cut));
        EXPECT_THROW((void)cut_short.next(link), LinkListError) << cut;
    }
    const std::string endless_length(12, '\xff');
    LinkListReader endless(endless_length);
    EXPECT_THROW((void)endless.next(link), LinkListError);
}

}  // namespace
}  // namespace pelmox
