// The window program's command line told apart: Qt's own options (with their values,
// one dash or two) for the toolkit, everything else for the scan's flags, in order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/qt_arguments.h"

namespace pelmox {
namespace {

using Args = std::vector<std::string>;

struct SplitCase {
    const char* name;
    Args given;  // after the program's name
    Args qt;     // likewise
    Args flags;
};

void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class QtArgumentsSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(QtArgumentsSplit, GivesQtItsOwnAndTheFlagsTheRest)
{
    Args argv{"site_crawler"};
    argv.insert(argv.end(), GetParam().given.begin(), GetParam().given.end());
    std::vector<const char*> pointers;
    for (const std::string& argument : argv) pointers.push_back(argument.c_str());

    const SplitArguments split = split_qt_arguments(static_cast<int>(pointers.size()), pointers.data());
    Args qt{"site_crawler"}, flags{"site_crawler"};
    qt.insert(qt.end(), GetParam().qt.begin(), GetParam().qt.end());
    flags.insert(flags.end(), GetParam().flags.begin(), GetParam().flags.end());
    EXPECT_EQ(split.qt, qt);
    EXPECT_EQ(split.flags, flags);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QtArgumentsSplit,
    ::testing::Values(
        SplitCase{"NoneOfQts", {"--max-urls", "3", "-o", "x"}, {}, {"--max-urls", "3", "-o", "x"}},
        SplitCase{"Mixed",
                  {"-platform", "offscreen", "--robots", "-style", "Fusion", "--max-depth", "2", "-reverse"},
                  {"-platform", "offscreen", "-style", "Fusion", "-reverse"},
                  {"--robots", "--max-depth", "2"}},
        SplitCase{"TwoDashes", {"--platform", "xcb", "--display", ":3", "--summary"},
                  {"--platform", "xcb", "--display", ":3"}, {"--summary"}},
        SplitCase{"Attached", {"-style=Fusion", "-qmljsdebugger=port:1234", "--found-on"},
                  {"-style=Fusion", "-qmljsdebugger=port:1234"}, {"--found-on"}},
        // A value that looks like a flag is still the option's value.
        SplitCase{"ValueLikeAFlag", {"-qwindowtitle", "--robots", "--robots"}, {"-qwindowtitle", "--robots"},
                  {"--robots"}},
        // Only what Qt itself would take goes to it, and nothing after "--".
        SplitCase{"FlagValues", {"--user-agent", "Bot", "--", "-style", "x"}, {},
                  {"--user-agent", "Bot", "--", "-style", "x"}},
        SplitCase{"LookAlikes", {"-platforms", "-p", "---style"}, {}, {"-platforms", "-p", "---style"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QtArguments, AnOptionWithoutItsValueIsRefused)
{
    const char* argv[] = {"site_crawler", "--robots", "-platform"};
    EXPECT_THROW((void)split_qt_arguments(3, argv), QtArgumentError);
}

}  // namespace
}  // namespace pelmox
