#pragma once
// The site's headers from the environment, so that a secret stays off the command line
// (where other users of the machine can read it) and out of config files:
//
//     PELMOX_HEADER_AUTHORIZATION='Basic dXNlcjpwYXNzd29yZA=='   gives  Authorization: Basic ...
//     PELMOX_HEADER_X_API_KEY=abc                                gives  X-Api-Key: abc
//
// They join the --header flags: where two name the same header, the command line wins
// over the environment, and the environment over a config file.

#include <string>
#include <vector>

namespace pelmox {

inline constexpr const char* kHeaderVariablePrefix = "PELMOX_HEADER_";

// "Name: value" for each PELMOX_HEADER_<NAME> of `environment` (a null-terminated list
// of "NAME=value"), in its order: the name's '_' become '-', each word capitalised.
// Throws ConfigError for a variable that names no header.
[[nodiscard]] std::vector<std::string> environment_headers(const char* const* environment);

// The headers of the three places, each name once: all of `command_line`, then those of
// `environment` not named there, then those of `file` named in neither. A text of
// "@FILE" names no header and always stays.
[[nodiscard]] std::vector<std::string> merged_headers(const std::vector<std::string>& command_line,
                                                      const std::vector<std::string>& environment,
                                                      const std::vector<std::string>& file);

}  // namespace pelmox
