#include "flags/flag_values.h"

#include <CLI/CLI.hpp>

#include <array>
#include <string_view>

namespace pelmox {
namespace {

// Flags that ask for something instead of setting an option.
constexpr std::array<std::string_view, 4> kRequests{"help", "version", "config", "print-config"};

}  // namespace

std::string flag_name(const CLI::Option& option)
{
    const std::vector<std::string>& names = option.get_lnames();
    return names.empty() ? std::string() : names.front();
}

bool settable_in_config(const CLI::Option& option)
{
    const std::string name = flag_name(option);
    if (name.empty()) return false;
    for (const std::string_view request : kRequests)
        if (name == request) return false;
    return true;
}

FlagKind flag_kind(const CLI::Option& option)
{
    if (option.get_expected_max() == 0) return FlagKind::flag;
    const std::string type = option.get_type_name();
    if (type.starts_with("INT") || type.starts_with("UINT")) return FlagKind::integer;
    if (type.starts_with("FLOAT")) return FlagKind::number;
    return FlagKind::text;
}

bool is_repeatable(const CLI::Option& option) { return option.get_expected_max() > 1; }

std::vector<FlagValue> flag_values(CLI::App& app)
{
    std::vector<FlagValue> values;
    for (CLI::Option* option : app.get_options()) {
        if (!settable_in_config(*option)) continue;
        FlagValue value;
        value.name = flag_name(*option);
        value.description = option->get_description();
        value.kind = flag_kind(*option);
        value.repeatable = is_repeatable(*option);
        value.given = option->count() > 0;
        value.secret = secret_part(*option);
        value.envname = option->get_envname();
        if (value.given) {
            value.values = option->results();
        } else if (value.kind == FlagKind::flag) {
            value.values = {"false"};
        } else {
            // The default as the bound variable holds it; an option without one gives "".
            option->capture_default_str();
            if (!option->get_default_str().empty() && !value.repeatable)
                value.values = {option->get_default_str()};
        }
        if (value.secret)
            for (std::string& text : value.values) text = masked(text, *value.secret);
        values.push_back(std::move(value));
    }
    return values;
}

}  // namespace pelmox
