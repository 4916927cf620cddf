#include "flags/kept_flags.h"

#include <CLI/CLI.hpp>

#include <stdexcept>
#include <string>

#include "flags/secret_flags.h"

namespace pelmox {

void adopt_kept_options(CLI::App& app, ScanOptions& options, const KeptOptions& kept,
                        const std::filesystem::path& journal, KeptUse use)
{
    for (const KeptOption& option : kept_options()) {
        const char* given = nullptr;  // the first of its flags that the command line gave
        for (const char* name : option.flags) {
            CLI::Option* flag = app.get_option_no_throw(std::string("--") + name);
            if (flag == nullptr) throw std::logic_error(std::string("no flag --") + name + " for a kept option");
            // A journal is no place for a secret, and a report passed around names its options.
            if (secret_part(*flag)) throw std::logic_error(std::string("--") + name + " holds a secret: never kept");
            if (given == nullptr && flag->count() > 0) given = name;
        }
        const KeptValue& value = kept_value(kept, option);
        if (given == nullptr) {
            adopt_kept_value(option, options, value);
        } else if (use == KeptUse::resume && option.value(options) != value) {
            throw OptionsError(std::string("--") + given + " cannot change when a scan is resumed: the scan kept in " +
                               journal.string() + " was begun " + kept_text(option, value) +
                               " (leave it out to go on as it began)");
        }
    }
}

}  // namespace pelmox
