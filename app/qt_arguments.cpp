/*
 * Sorts each command-line argument into one of two lists by looking it up in three fixed tables,
 * then judges from the toolkit's list and the environment whether a display can be reached. The
 * tables hold single-dash spellings, so both functions drop one dash of a leading pair before
 * comparing. display_available depends on the shape split_qt_arguments gives its list: the
 * program's name at index 0, and a separate value right behind its option.
 */
#include "app/qt_arguments.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pelmox {
namespace {

// What QGuiApplication, QApplication and the X11 platform take from a command line,
// written with one dash (Qt also takes them with two).
constexpr const char* kWithValue[] = {
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry", "-geometry",
    "-qwindowtitle", "-title", "-qwindowicon", "-icon", "-session", "-style", "-stylesheet", "-display", "-name",
    "-visual",
};
constexpr const char* kAlone[] = {"-reverse", "-widgetcount", "-testability", "-nograb", "-dograb", "-sync",
                                  "-qdevel", "-qdebug"};
// Taken only as "-name=value".
constexpr const char* kAttached[] = {"-style=", "-stylesheet=", "-qmljsdebugger="};

[[nodiscard]] bool listed(std::string_view option, const auto& list)
{
    for (const char* name : list)
        if (option == name) return true;
    return false;
}

[[nodiscard]] bool attached(std::string_view option)
{
    for (const char* prefix : kAttached)
        if (option.starts_with(prefix)) return true;
    return false;
}

[[nodiscard]] std::string environment(const char* name)
{
    // An unset variable and one set to nothing both come back empty, so callers treat them alike.
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

SplitArguments split_qt_arguments(int argc, const char* const* argv)
{
    SplitArguments split;
    const std::string program = argc > 0 && argv[0] ? argv[0] : "site_crawler";
    split.qt.push_back(program);
    split.flags.push_back(program);
    bool options_ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (options_ended || argument.size() < 2 || argument[0] != '-') {
            split.flags.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            split.flags.emplace_back(argument);
            continue;
        }
        // Qt reads "--style" as "-style".
        const std::string_view option = argument.starts_with("--") ? argument.substr(1) : argument;
        if (listed(option, kWithValue)) {
            if (i + 1 >= argc) throw QtArgumentError(std::string(argument) + " needs a value");
            split.qt.emplace_back(argument);
            // The value is taken unseen, even when it starts with a dash: "-title --help" sends
            // both words to Qt, and the flag parser gets no --help.
            split.qt.emplace_back(argv[++i]);
        } else if (listed(option, kAlone) || attached(option)) {
            // "-style=Fusion" lands here: it equals no entry of kWithValue but starts with
            // "-style=", and it carries its value, so no further argument is consumed.
            split.qt.emplace_back(argument);
        } else {
            split.flags.emplace_back(argument);
        }
    }
    return split;
}

bool display_available(const std::vector<std::string>& qt_arguments)
{
    std::string platform = environment("QT_QPA_PLATFORM");
    bool display_given = false;
    // Stops one short of the end so that i + 1 is a valid index; an empty list runs no pass. A
    // later -platform overrides an earlier one and the environment.
    for (std::size_t i = 1; i + 1 < qt_arguments.size(); ++i) {
        const std::string_view option =
            qt_arguments[i].starts_with("--") ? std::string_view(qt_arguments[i]).substr(1) : qt_arguments[i];
        if (option == "-platform") platform = qt_arguments[i + 1];
        if (option == "-display") display_given = true;
    }
    const bool x11 = display_given || !environment("DISPLAY").empty();
    const bool wayland = !environment("WAYLAND_DISPLAY").empty();
    if (platform.empty()) return x11 || wayland;
    // A list of platforms to try ("wayland;xcb"), each with its own options after ':'.
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = platform.find(';', begin);
        const std::string entry = platform.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        const std::string name = entry.substr(0, entry.find(':'));
        // One usable entry is enough. With only DISPLAY set, "wayland;xcb" fails on its first
        // entry and succeeds on "xcb"; a name of neither kind, such as "offscreen", needs no
        // display and succeeds at once.
        if (name == "xcb" ? x11 : name.starts_with("wayland") ? wayland : !name.empty()) return true;
        if (end == std::string::npos) return false;
        begin = end + 1;
    }
}

}  // namespace pelmox
