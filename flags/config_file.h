#pragma once
// Flags from a TOML file (--config FILE): each key a flag's long name, each value what
// the flag takes; a repeatable flag takes an array.
//
//     check-external = true
//     max-urls = 5000
//     exclude = ['\?print=', '/calendar/']
//
// A flag given on the command line or in the environment wins over the file, and the
// file over the defaults. Values go through each flag's own conversion, and then through
// the same option checks as the command line's, so both refuse the same values.

#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace pelmox {

// A config file that cannot be used; what() names the file, the line and why, for the user.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where each flag that a config file set came from: "FILE:LINE".
using ConfigSources = std::map<const CLI::Option*, std::string>;

// Sets, from the file at `path`, each flag of `app` (which has parsed its command line)
// that neither the command line nor the environment gave. `check` runs first as it is,
// then once after each value the file sets, and what it throws is laid to that value's
// line. Throws ConfigError for a file that cannot be read or parsed, an unknown key, a
// value of the wrong type, a value that the flag or `check` refuses, or a flag that
// excludes another one given; nothing is left half-set that matters, since the program
// then ends. Returns where each flag it set came from.
ConfigSources apply_config_file(CLI::App& app, const std::filesystem::path& path, const std::function<void()>& check);

}  // namespace pelmox
