#include "cli/report_options.h"

#include <CLI/CLI.hpp>

#include <string>

#include "flags/flag_values.h"

namespace pelmox {
namespace {

// A value as its kind reads it; one that does not read so stays a text.
[[nodiscard]] ReportOption::Value typed(FlagKind kind, const std::string& text)
{
    try {
        std::size_t used = 0;
        switch (kind) {
        case FlagKind::flag: return text != "false" && text != "0";
        case FlagKind::integer: {
            const long long number = std::stoll(text, &used);
            if (used == text.size()) return number;
            break;
        }
        case FlagKind::number: {
            const double number = std::stod(text, &used);
            if (used == text.size()) return number;
            break;
        }
        case FlagKind::text: break;
        }
    } catch (const std::logic_error&) {
        // not a number: kept as the text
    }
    return text;
}

}  // namespace

std::vector<ReportOption> report_options(CLI::App& app)
{
    std::vector<ReportOption> options;
    for (const FlagValue& flag : flag_values(app)) {
        if (!flag.given) continue;
        if (flag.repeatable) options.push_back({flag.name, flag.values});
        else options.push_back({flag.name, typed(flag.kind, flag.values.empty() ? std::string() : flag.values.front())});
    }
    return options;
}

}  // namespace pelmox
