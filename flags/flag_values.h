#pragma once
// The flags of a parsed command line as values, walked from CLI11's own list of options:
// what --config may set, what --print-config prints and what the reports call the
// options of a scan. Any flag added to the program is covered without a word here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "flags/secret_flags.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace pelmox {

// What a flag's values are, as a config file writes them.
enum class FlagKind : std::uint8_t { flag, integer, number, text };

struct FlagValue {
    std::string name;  // the long name without the dashes: "max-urls"
    std::string description;
    FlagKind kind = FlagKind::text;
    bool repeatable = false;  // takes a list of values
    // Given on the command line, in the environment or in a config file.
    bool given = false;
    // As given, secret parts masked; not given: the default, when the flag has one.
    std::vector<std::string> values;
    std::optional<SecretPart> secret;
    std::string envname;  // the environment variable that may give it, if any
};

// Whether a config file may set `option`: a flag with a long name, other than --help,
// --version, --config and --print-config, which only ask for something.
[[nodiscard]] bool settable_in_config(const CLI::Option& option);

[[nodiscard]] FlagKind flag_kind(const CLI::Option& option);
[[nodiscard]] bool is_repeatable(const CLI::Option& option);

// The long name of `option` without its dashes.
[[nodiscard]] std::string flag_name(const CLI::Option& option);

// Every flag of `app` that a config file may set, in the order they were added, with
// its values in effect once `app` has parsed a command line (and any config file).
[[nodiscard]] std::vector<FlagValue> flag_values(CLI::App& app);

}  // namespace pelmox
