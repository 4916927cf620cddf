#include "flags/help_format.h"

#include <CLI/CLI.hpp>

#include <memory>

namespace pelmox {
namespace {

// Where the descriptions begin: CLI11's own column.
constexpr std::size_t kNameColumn = 30;

[[nodiscard]] bool continues_code_point(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

[[nodiscard]] std::size_t columns_of(std::string_view text)
{
    std::size_t columns = 0;
    for (const char c : text)
        if (!continues_code_point(c)) ++columns;
    return columns;
}

// The bytes of `text`'s first `columns` code points.
[[nodiscard]] std::size_t bytes_of_columns(std::string_view text, std::size_t columns)
{
    std::size_t bytes = 0;
    for (std::size_t seen = 0; bytes < text.size(); ++bytes) {
        if (!continues_code_point(text[bytes]) && seen++ == columns) break;
    }
    return bytes;
}

void wrap_paragraph(std::string_view paragraph, std::size_t width, std::vector<std::string>& lines)
{
    std::string line;
    std::size_t line_columns = 0;
    std::size_t at = 0;
    bool any = false;
    while (at < paragraph.size()) {
        if (paragraph[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = paragraph.find(' ', at);
        if (end == std::string_view::npos) end = paragraph.size();
        std::string_view word = paragraph.substr(at, end - at);
        at = end;
        while (!word.empty()) {
            const std::size_t columns = columns_of(word);
            const std::size_t needed = line.empty() ? columns : line_columns + 1 + columns;
            if (needed <= width) {
                if (!line.empty()) line += ' ';
                line += word;
                line_columns = needed;
                break;
            }
            if (!line.empty()) {
                lines.push_back(std::move(line));
                line.clear();
                line_columns = 0;
                continue;
            }
            // A word wider than a whole line: cut.
            const std::size_t cut = bytes_of_columns(word, width);
            lines.emplace_back(word.substr(0, cut));
            word.remove_prefix(cut);
        }
        any = true;
    }
    if (!line.empty() || !any) lines.push_back(std::move(line));
}

[[nodiscard]] std::string indented(const std::vector<std::string>& lines, std::size_t indent)
{
    std::string text;
    for (const std::string& line : lines) {
        if (!text.empty()) text.append("\n").append(indent, ' ');
        text += line;
    }
    return text;
}

class WrappingFormatter : public CLI::Formatter {
public:
    WrappingFormatter() { column_width(kNameColumn); }

    std::string make_description(const CLI::App* app) const override
    {
        const std::string description = CLI::Formatter::make_description(app);
        if (description.empty()) return description;
        return indented(wrap_text(description.substr(0, description.size() - 1), kHelpWidth), 0) + "\n";
    }

    // The value's type and default only: CLI11's notes on the environment and on other
    // flags would push the description off the name's line; they end the description.
    std::string make_option_opts(const CLI::Option* option) const override
    {
        std::string opts;
        if (!option->get_option_text().empty()) return " " + option->get_option_text();
        if (option->get_type_size() == 0) return opts;
        if (!option->get_type_name().empty()) opts += " " + get_label(option->get_type_name());
        if (!option->get_default_str().empty()) opts += "=" + option->get_default_str();
        if (option->get_expected_max() == CLI::detail::expected_max_vector_size) opts += " ...";
        else if (option->get_expected_min() > 1) opts += " x " + std::to_string(option->get_expected());
        if (option->get_required()) opts += " " + get_label("REQUIRED");
        return opts;
    }

    std::string make_option_desc(const CLI::Option* option) const override
    {
        std::string description = option->get_description();
        const auto note = [&description](const std::string& text) {
            if (!description.empty()) description += ' ';
            description += text;
        };
        if (!option->get_option_text().empty()) return description;
        if (!option->get_envname().empty()) note("(" + get_label("Env") + ": " + option->get_envname() + ")");
        const auto names = [](const auto& others) {
            std::string text;
            for (const CLI::Option* other : others) text += " " + other->get_name();
            return text;
        };
        if (!option->get_needs().empty()) note("(" + get_label("Needs") + ":" + names(option->get_needs()) + ")");
        if (!option->get_excludes().empty())
            note("(" + get_label("Excludes") + ":" + names(option->get_excludes()) + ")");
        return description;
    }

    std::string make_option(const CLI::Option* option, bool is_positional) const override
    {
        // The name column: broken too, under itself, should a name and its notes be long.
        const std::string name =
            "  " + indented(wrap_text(make_option_name(option, is_positional) + make_option_opts(option),
                                      kHelpWidth - 4),
                            4);
        const std::string description = make_option_desc(option);
        if (description.empty()) return name + "\n";
        const std::size_t last_line = name.rfind('\n') + 1;
        const std::size_t name_columns = columns_of(std::string_view(name).substr(last_line));
        std::string text = name;
        if (name_columns < kNameColumn) text.append(kNameColumn - name_columns, ' ');
        else text.append("\n").append(kNameColumn, ' ');
        text += indented(wrap_text(description, kHelpWidth - kNameColumn), kNameColumn);
        return text + "\n";
    }
};

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, std::size_t width)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find('\n', begin);
        wrap_paragraph(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin),
                       width, lines);
        if (end == std::string_view::npos) return lines;
        begin = end + 1;
    }
}

void use_help_format(CLI::App& app) { app.formatter(std::make_shared<WrappingFormatter>()); }

}  // namespace pelmox
