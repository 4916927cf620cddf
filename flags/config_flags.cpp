#include "flags/config_flags.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <set>

#include "flags/config_print.h"
#include "flags/flag_values.h"
#include "flags/header_flags.h"

namespace pelmox {
namespace {

// The PELMOX_HEADER_* variables join --header, which by then holds the command line's
// values or else the file's: the command line wins over the environment, the
// environment over the file, header by header.
void merge_environment_headers(CLI::Option& header, const std::vector<std::string>& command_line,
                               const std::function<void()>& check)
{
    const std::vector<std::string> environment = environment_headers(environ);
    if (environment.empty()) return;
    const std::vector<std::string> file = command_line.empty() ? header.results() : std::vector<std::string>{};
    const std::vector<std::string> merged = merged_headers(command_line, environment, file);
    header.clear();
    for (const std::string& text : merged) header.add_result(text);
    header.run_callback();
    check();
}

}  // namespace

ConfigFlags::ConfigFlags(CLI::App& app) : app_(app)
{
    for (CLI::Option* option : app.get_options()) {
        const std::set<CLI::Option*> needed = option->get_needs();
        for (CLI::Option* other : needed) {
            needs_.emplace_back(option, other);
            option->remove_needs(other);
        }
    }
    app.add_option("--config", file_,
                   "Read flags from this TOML file, each key a flag's long name (max-urls = 100); "
                   "the command line and the environment win over it");
    app.add_flag("--print-config", print_,
                 "Print the flags in effect as such a file, secrets masked, and exit");
}

void ConfigFlags::apply(const std::function<void()>& check)
{
    CLI::Option* header = app_.get_option_no_throw("--header");
    const std::vector<std::string> command_line =
        header != nullptr && header->count() > 0 ? header->results() : std::vector<std::string>{};
    ConfigSources sources;
    if (file_.empty()) check();
    else sources = apply_config_file(app_, file_, check);
    if (header != nullptr) merge_environment_headers(*header, command_line, check);
    for (const auto& [option, needed] : needs_) {
        if (option->count() == 0 || needed->count() > 0) continue;
        const auto from_file = sources.find(option);
        if (from_file == sources.end()) throw CLI::RequiresError(option->get_name(), needed->get_name());
        throw ConfigError(from_file->second + ": " + flag_name(*option) + " needs " + needed->get_name());
    }
}

std::string ConfigFlags::printed() const { return config_text(app_); }

}  // namespace pelmox
