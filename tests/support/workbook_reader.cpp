/*
 * Runs a Python script through the shell and parses the JSON it prints; the public readers differ
 * only in the flag they pass. The sheet lookups then work on that parsed book alone, with no
 * further process. A failed run throws before its output is parsed, so partial output never
 * reaches a test.
 */
#include "workbook_reader.h"

#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace pelmox::test {
namespace {

[[nodiscard]] std::string shell_quoted(const std::string& text)
{
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // an escaped quote and reopens it: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// `arguments` goes into the command unquoted and directly before the file, so a flag must end in a
// space, as "--sizes " does.
nlohmann::json run_reader(const std::string& arguments, const std::filesystem::path& file)
{
    // The reader's own complaint goes to stderr, which the test log keeps.
    const std::string command = shell_quoted(PELMOX_PYTHON) + " " + shell_quoted(PELMOX_WORKBOOK_DUMP) + " " +
                                arguments + shell_quoted(file.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[65536];
    // Reads to end of file before pclose(), which waits for the child.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the reader rejected " + file.string());
    return nlohmann::json::parse(output);
}

}  // namespace

nlohmann::json read_workbook(const std::filesystem::path& file) { return run_reader("", file); }

nlohmann::json read_sheet_sizes(const std::filesystem::path& file) { return run_reader("--sizes ", file); }

nlohmann::json read_charts(const std::filesystem::path& file) { return run_reader("--charts ", file); }

nlohmann::json read_package_parts(const std::filesystem::path& file) { return run_reader("--parts ", file); }

nlohmann::json sheet_rows(const nlohmann::json& book, const std::string& name)
{
    for (const nlohmann::json& sheet : book)
        if (sheet["name"] == name) return sheet["rows"];
    throw std::runtime_error("the workbook has no sheet \"" + name + "\"");
}

nlohmann::json sheet_values(const nlohmann::json& book, const std::string& name)
{
    nlohmann::json rows = nlohmann::json::array();
    for (const nlohmann::json& row : sheet_rows(book, name)) {
        nlohmann::json values = nlohmann::json::array();
        // A filled cell is [type, value], so [["n", 5], null] becomes [5, null].
        for (const nlohmann::json& cell : row) values.push_back(cell.is_null() ? cell : cell[1]);
        rows.push_back(values);
    }
    return rows;
}

}  // namespace pelmox::test
