#include "flags/config_file.h"

#include <CLI/CLI.hpp>
#include <toml++/toml.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "flags/flag_values.h"

namespace pelmox {
namespace {

// Where a key of the file stands, for its messages.
class FileLines {
public:
    explicit FileLines(std::filesystem::path path) : path_(std::move(path)) {}

    [[nodiscard]] ConfigError error(const toml::source_region& where, const std::string& why) const
    {
        return ConfigError(path_.string() + ":" + std::to_string(where.begin.line) + ": " + why);
    }

private:
    std::filesystem::path path_;
};

[[nodiscard]] const char* kind_text(FlagKind kind, bool repeatable)
{
    switch (kind) {
    case FlagKind::flag: return repeatable ? "an array of true or false" : "true or false";
    case FlagKind::integer: return repeatable ? "an array of whole numbers" : "a whole number";
    case FlagKind::number: return repeatable ? "an array of numbers" : "a number";
    case FlagKind::text: return repeatable ? "an array of strings" : "a string";
    }
    return "";
}

[[nodiscard]] std::string number_text(double number)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", number);
    return text;
}

// One value of the file as the flag's own text; nothing when its type is not the flag's.
[[nodiscard]] std::optional<std::string> value_text(const toml::node& node, FlagKind kind)
{
    switch (kind) {
    case FlagKind::flag:
        if (const auto* flag = node.as_boolean()) return flag->get() ? "true" : "false";
        return std::nullopt;
    case FlagKind::integer:
        if (const auto* number = node.as_integer()) return std::to_string(number->get());
        return std::nullopt;
    case FlagKind::number:
        if (const auto* number = node.as_integer()) return std::to_string(number->get());
        if (const auto* number = node.as_floating_point()) return number_text(number->get());
        return std::nullopt;
    case FlagKind::text:
        if (const auto* text = node.as_string()) return text->get();
        return std::nullopt;
    }
    return std::nullopt;
}

// The texts of a key's value, as the flag takes them. Throws ConfigError for a wrong type.
[[nodiscard]] std::vector<std::string> value_texts(const toml::node& node, const CLI::Option& option,
                                                   const std::string& key, const FileLines& lines)
{
    const FlagKind kind = flag_kind(option);
    const bool repeatable = is_repeatable(option);
    const auto wrong_type = [&] {
        return lines.error(node.source(), key + " must be " + kind_text(kind, repeatable));
    };
    std::vector<std::string> texts;
    if (repeatable) {
        const toml::array* items = node.as_array();
        if (items == nullptr) throw wrong_type();
        for (const toml::node& item : *items) {
            std::optional<std::string> text = value_text(item, kind);
            if (!text) throw wrong_type();
            texts.push_back(std::move(*text));
        }
    } else {
        std::optional<std::string> text = value_text(node, kind);
        if (!text) throw wrong_type();
        texts.push_back(std::move(*text));
    }
    return texts;
}

[[nodiscard]] CLI::Option* settable_option(CLI::App& app, const std::string& key)
{
    for (CLI::Option* option : app.get_options())
        if (settable_in_config(*option) && flag_name(*option) == key) return option;
    return nullptr;
}

[[nodiscard]] std::string unknown_key_message(CLI::App& app, const std::string& key)
{
    std::string message = "unknown key \"" + key + "\"";
    std::string dashed = key;
    for (char& c : dashed)
        if (c == '_') c = '-';
    if (dashed != key && settable_option(app, dashed) != nullptr) message += " (did you mean " + dashed + "?)";
    return message + "; the keys are the long names of the flags, as --help lists them";
}

}  // namespace

ConfigSources apply_config_file(CLI::App& app, const std::filesystem::path& path, const std::function<void()>& check)
{
    // The command line's own values are refused as the command line's, before the file's.
    check();

    toml::table table;
    try {
        table = toml::parse_file(path.string());
    } catch (const toml::parse_error& e) {
        const toml::source_region& where = e.source();
        if (where.begin.line == 0) throw ConfigError(path.string() + ": " + std::string(e.description()));
        throw FileLines(path).error(where, std::string(e.description()));
    }
    const FileLines lines(path);

    // Keys in the file's order, so that the first bad line is the one reported.
    std::vector<std::pair<std::string, const toml::node*>> keys;
    for (const auto& [key, node] : table) keys.emplace_back(std::string(key.str()), &node);
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
        return a.second->source().begin < b.second->source().begin;
    });

    std::map<const CLI::Option*, toml::source_region> from_file;
    for (const auto& [key, node] : keys) {
        CLI::Option* option = settable_option(app, key);
        if (option == nullptr) throw lines.error(node->source(), unknown_key_message(app, key));
        const std::vector<std::string> texts = value_texts(*node, *option, key, lines);
        // Given on the command line or in the environment: that value stands.
        if (option->count() > 0) continue;
        try {
            for (const std::string& text : texts) option->add_result(text);
            option->run_callback();
            check();
        } catch (const CLI::ParseError& e) {
            throw lines.error(node->source(), e.what());
        } catch (const std::exception& e) {
            throw lines.error(node->source(), e.what());
        }
        from_file.emplace(option, node->source());
    }

    // A flag that excludes another cannot come from the file beside it; what a flag
    // needs, the command line, the environment or the file may give (ConfigFlags).
    ConfigSources sources;
    for (const auto& [option, where] : from_file) {
        for (const CLI::Option* excluded : option->get_excludes())
            if (excluded->count() > 0)
                throw lines.error(where, flag_name(*option) + " cannot go with " + excluded->get_name());
        sources.emplace(option, path.string() + ":" + std::to_string(where.begin.line));
    }
    return sources;
}

}  // namespace pelmox
