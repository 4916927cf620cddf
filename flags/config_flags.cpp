#include "flags/config_flags.h"

#include <CLI/CLI.hpp>

#include "flags/config_print.h"

namespace pelmox {

ConfigFlags::ConfigFlags(CLI::App& app) : app_(app)
{
    app.add_option("--config", file_,
                   "Read flags from this TOML file, each key a flag's long name (max-urls = 100); "
                   "the command line and the environment win over it");
    app.add_flag("--print-config", print_,
                 "Print the flags in effect as such a file, secrets masked, and exit");
}

void ConfigFlags::apply(const std::function<void()>& check)
{
    if (file_.empty()) {
        check();
        return;
    }
    apply_config_file(app_, file_, check);
}

std::string ConfigFlags::printed() const { return config_text(app_); }

}  // namespace pelmox
