#pragma once
// The window program's command line holds two kinds of argument: the toolkit's own
// (-platform offscreen, -style Fusion, -display :1, ...), which Qt takes when the
// application is made, and the scan's flags. They are told apart here, by Qt's own list,
// before any application exists: --help, --print-config and a bad flag need no display.

#include <stdexcept>
#include <string>
#include <vector>

namespace pelmox {

// A toolkit option given without the value it takes.
class QtArgumentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SplitArguments {
    // The program's name, then the toolkit's options with their values, in order.
    std::vector<std::string> qt;
    // The program's name, then every other argument, in order: the scan's flags.
    std::vector<std::string> flags;
};

// Splits `argv`. Qt takes its options with one dash or two; "--" ends the options, and
// what follows it stays with the flags. Throws QtArgumentError.
[[nodiscard]] SplitArguments split_qt_arguments(int argc, const char* const* argv);

// Whether Qt can show a window with these options and this environment: its platform
// (-platform, else QT_QPA_PLATFORM, else X11 or Wayland) has the display it needs.
[[nodiscard]] bool display_available(const std::vector<std::string>& qt_arguments);

}  // namespace pelmox
