#pragma once
// --config FILE and --print-config, the same for both programs.

#include <filesystem>
#include <functional>
#include <string>

#include "flags/config_file.h"

namespace CLI {
class App;
}

namespace pelmox {

class ConfigFlags {
public:
    // Adds both flags to `app`; add them after the others, so that --print-config lists
    // the flags in the order of --help.
    explicit ConfigFlags(CLI::App& app);

    // Once `app` has parsed its command line: the values of the file given with --config,
    // if any (config_file.h). Throws ConfigError, or what `check` throws for the command
    // line's own values.
    void apply(const std::function<void()>& check);

    [[nodiscard]] bool print_asked() const { return print_; }
    // The flags in effect as a config file (config_print.h).
    [[nodiscard]] std::string printed() const;

private:
    CLI::App& app_;
    std::filesystem::path file_;
    bool print_ = false;
};

}  // namespace pelmox
