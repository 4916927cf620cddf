#include "flags/header_flags.h"

#include <set>
#include <string_view>

#include "flags/config_file.h"

namespace pelmox {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The header's name in lower case, for comparing; empty for "@FILE" or a text without ':'.
std::string name_key(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (text.starts_with('@') || colon == std::string_view::npos) return {};
    std::string key;
    for (const char c : text.substr(0, colon)) key.push_back(lower(c));
    return key;
}

}  // namespace

std::vector<std::string> environment_headers(const char* const* environment)
{
    std::vector<std::string> headers;
    const std::string_view prefix = kHeaderVariablePrefix;
    for (const char* const* entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable = *entry;
        if (!variable.starts_with(prefix)) continue;
        const std::size_t equals = variable.find('=');
        const std::string_view raw = variable.substr(prefix.size(), equals - prefix.size());
        if (raw.empty()) throw ConfigError(std::string(prefix) + ": the variable names no header after its prefix");
        std::string name;
        bool word_start = true;
        for (const char c : raw) {
            name.push_back(c == '_' ? '-' : word_start ? upper(c) : lower(c));
            word_start = c == '_';
        }
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : variable.substr(equals + 1);
        headers.push_back(name + ": " + std::string(value));
    }
    return headers;
}

std::vector<std::string> merged_headers(const std::vector<std::string>& command_line,
                                        const std::vector<std::string>& environment,
                                        const std::vector<std::string>& file)
{
    std::vector<std::string> merged;
    std::set<std::string> named;
    const auto take = [&](const std::vector<std::string>& texts, bool all) {
        std::set<std::string> here;
        for (const std::string& text : texts) {
            const std::string key = name_key(text);
            if (!all && !key.empty() && named.contains(key)) continue;
            merged.push_back(text);
            if (!key.empty()) here.insert(key);
        }
        named.insert(here.begin(), here.end());
    };
    take(command_line, true);
    take(environment, false);
    take(file, false);
    return merged;
}

}  // namespace pelmox
