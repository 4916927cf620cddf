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
#include <stdexcept>

namespace CLI {
class App;
}

namespace pelmox {

// A config file that cannot be used; what() names the file, the line and why, for the user.
class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets, from the file at `path`, each flag of `app` (which has parsed its command line)
// that neither the command line nor the environment gave. `check` runs first as it is,
// then once after each value the file sets, and what it throws is laid to that value's
// line. Throws ConfigError for a file that cannot be read or parsed, an unknown key, a
// value of the wrong type, or a value that the flag, `check` or the flags' requirements
// of each other refuse; nothing is left half-set that matters, since the program then ends.
void apply_config_file(CLI::App& app, const std::filesystem::path& path, const std::function<void()>& check);

}  // namespace pelmox
