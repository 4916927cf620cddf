/*
 * Runs external validators through the shell and turns their exit status and output into a result.
 * The two checks return the complaint as text, where empty means valid; the query throws on
 * failure, because its output is the value itself. Paths and expressions go through
 * shell_quoted(), since popen() hands the whole line to a shell.
 */
#include "schema_check.h"

#include <sys/wait.h>

#include <cstdio>
#include <stdexcept>

namespace pelmox::test {
namespace {

// Inside single quotes the shell leaves all but the quote itself alone, so each quote closes the
// string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
[[nodiscard]] std::string shell_quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command's output and error output when it fails; empty when it succeeds.
[[nodiscard]] std::string complaint_of(const std::string& command)
{
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    // Read to the end before pclose(): a validator blocked on a full pipe would never exit.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // The exit status counts only after a normal exit, not a signal. Output of a successful run is
    // dropped, as xmllint reports success in words too.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    // A validator that fails silently still needs a text, or its caller would take the document
    // for valid.
    return output.empty() ? "the validator failed: " + command : output;
}

}  // namespace

std::filesystem::path json_report_schema() { return PELMOX_JSON_REPORT_SCHEMA; }

std::filesystem::path junit_schema() { return PELMOX_JUNIT_SCHEMA; }

std::string json_schema_errors(const std::filesystem::path& document, const std::filesystem::path& schema)
{
    return complaint_of(shell_quoted(PELMOX_PYTHON) + " " + shell_quoted(PELMOX_VALIDATE_JSON) + " " +
                        shell_quoted(schema.string()) + " " + shell_quoted(document.string()));
}

std::string xml_schema_errors(const std::filesystem::path& document, const std::filesystem::path& schema)
{
    return complaint_of("/usr/bin/xmllint --noout --nonet --schema " + shell_quoted(schema.string()) + " " +
                        shell_quoted(document.string()));
}

std::string xml_query(const std::filesystem::path& document, const std::string& xpath)
{
    // Error output is not merged in here, as it would mix with the value.
    const std::string command =
        "/usr/bin/xmllint --nonet --xpath " + shell_quoted(xpath) + " " + shell_quoted(document.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("xmllint failed: " + command);
    // xmllint ends what it prints with a newline of its own.
    if (output.ends_with('\n')) output.pop_back();
    return output;
}

}  // namespace pelmox::test
