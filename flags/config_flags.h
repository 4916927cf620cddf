#pragma once
// --config FILE and --print-config, the same for both programs.

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "flags/config_file.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace pelmox {

class ConfigFlags {
public:
    // Adds both flags to `app`, after all the others: what a flag needs of another
    // (CLI11's needs()) is then checked by apply(), once the config file has had its say,
    // instead of by the parse, which knows only the command line and the environment.
    explicit ConfigFlags(CLI::App& app);

    // Once `app` has parsed its command line: the values of the file given with --config,
    // if any (config_file.h), the headers of the environment (header_flags.h), then what
    // the flags need of each other. Throws ConfigError,
    // CLI::RequiresError for a flag of the command line that needs another, or what
    // `check` throws for the command line's own values.
    void apply(const std::function<void()>& check);

    [[nodiscard]] bool print_asked() const { return print_; }
    // The flags in effect as a config file (config_print.h).
    [[nodiscard]] std::string printed() const;

private:
    CLI::App& app_;
    std::vector<std::pair<CLI::Option*, CLI::Option*>> needs_;  // a flag, and one it needs
    std::filesystem::path file_;
    bool print_ = false;
};

}  // namespace pelmox
