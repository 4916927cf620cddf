#include "flags/config_print.h"

#include <CLI/CLI.hpp>
#include <toml++/toml.h>

#include <sstream>

#include "flags/flag_values.h"

namespace pelmox {
namespace {

// A value as TOML writes it; a number or a flag that does not read as one (a default
// such as "" or "inf") is written as a string, which --config then refuses with its line.
void write_value(std::ostream& out, FlagKind kind, const std::string& text)
{
    try {
        std::size_t used = 0;
        switch (kind) {
        case FlagKind::flag:
            if (text == "true" || text == "false") {
                out << text;
                return;
            }
            break;
        case FlagKind::integer: {
            const long long number = std::stoll(text, &used);
            if (used == text.size()) {
                out << toml::value<std::int64_t>(number);
                return;
            }
            break;
        }
        case FlagKind::number: {
            const double number = std::stod(text, &used);
            if (used == text.size()) {
                out << toml::value<double>(number);
                return;
            }
            break;
        }
        case FlagKind::text: break;
        }
    } catch (const std::logic_error&) {
        // not a number: written as a string below
    }
    out << toml::value<std::string>(text);
}

void write_values(std::ostream& out, const FlagValue& flag)
{
    if (!flag.repeatable) {
        write_value(out, flag.kind, flag.values.empty() ? std::string() : flag.values.front());
        return;
    }
    out << '[';
    for (std::size_t i = 0; i < flag.values.size(); ++i) {
        out << (i == 0 ? " " : ", ");
        write_value(out, flag.kind, flag.values[i]);
    }
    out << (flag.values.empty() ? "]" : " ]");
}

// `text` as comment lines.
void write_comment(std::ostream& out, const std::string& text)
{
    out << "# ";
    for (const char c : text) {
        if (c == '\n') out << "\n# ";
        else out << c;
    }
    out << '\n';
}

}  // namespace

std::string config_text(CLI::App& app)
{
    std::ostringstream out;
    out << "# " << app.get_name() << "'s flags in effect, as a file for --config FILE.\n"
        << "# A flag given on the command line or in the environment wins over the file.\n";
    for (const FlagValue& flag : flag_values(app)) {
        out << '\n';
        write_comment(out, flag.description);
        if (!flag.envname.empty()) out << "# Also read from " << flag.envname << ".\n";
        if (flag.given) {
            if (flag.secret) out << "# Its secret part is masked: put the real value here, or give it otherwise.\n";
            out << flag.name << " = ";
            write_values(out, flag);
            out << '\n';
        } else if (flag.values.empty()) {
            out << "# " << flag.name << " = " << (flag.repeatable ? "[]" : "(not set)") << '\n';
        } else {
            out << "# " << flag.name << " = ";
            write_values(out, flag);
            out << '\n';
        }
    }
    return out.str();
}

}  // namespace pelmox
