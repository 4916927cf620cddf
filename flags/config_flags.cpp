#include "flags/config_flags.h"

#include <CLI/CLI.hpp>

#include <set>

#include "flags/config_print.h"
#include "flags/flag_values.h"

namespace pelmox {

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
    ConfigSources sources;
    if (file_.empty()) check();
    else sources = apply_config_file(app_, file_, check);
    for (const auto& [option, needed] : needs_) {
        if (option->count() == 0 || needed->count() > 0) continue;
        const auto from_file = sources.find(option);
        if (from_file == sources.end()) throw CLI::RequiresError(option->get_name(), needed->get_name());
        throw ConfigError(from_file->second + ": " + flag_name(*option) + " needs " + needed->get_name());
    }
}

std::string ConfigFlags::printed() const { return config_text(app_); }

}  // namespace pelmox
