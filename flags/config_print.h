#pragma once
// --print-config: the flags in effect as a file that --config reads back.

#include <string>

namespace CLI {
class App;
}

namespace pelmox {

// Every flag of `app` that a config file may set, each under its description: a flag
// that was given (on the command line, in the environment or in a config file) as a
// line that sets it, any other as a comment with its default. Secret values are masked,
// so the text may be shown and kept.
[[nodiscard]] std::string config_text(CLI::App& app);

}  // namespace pelmox
