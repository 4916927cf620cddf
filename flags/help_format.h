#pragma once
// --help as both programs print it: readable in a terminal of 80 columns. Each flag's
// description is wrapped under its column, and goes onto the next line when the flag's
// name leaves no room; the program's description is wrapped too.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace pelmox {

inline constexpr std::size_t kHelpWidth = 80;

// `text` in lines of at most `width` columns (UTF-8 code points), broken at spaces;
// a word longer than a line is cut. Each line feed of `text` begins a new line.
[[nodiscard]] std::vector<std::string> wrap_text(std::string_view text, std::size_t width);

// Gives `app` the formatter above.
void use_help_format(CLI::App& app);

}  // namespace pelmox
