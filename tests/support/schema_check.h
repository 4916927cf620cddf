#pragma once
// Reports checked against their schemas by validators of their own: a JSON document by
// python3-jsonschema (draft 2020-12), an XML document by xmllint.

#include <filesystem>
#include <string>

namespace pelmox::test {

// The schema of pelmox-scan's JSON report (docs/report.schema.json), and the JUnit
// schema the tests keep (tests/support/junit.xsd).
[[nodiscard]] std::filesystem::path json_report_schema();
[[nodiscard]] std::filesystem::path junit_schema();

// What the validator says is wrong with `document`; empty when it is valid.
[[nodiscard]] std::string json_schema_errors(const std::filesystem::path& document,
                                             const std::filesystem::path& schema = json_report_schema());
[[nodiscard]] std::string xml_schema_errors(const std::filesystem::path& document,
                                            const std::filesystem::path& schema = junit_schema());

// The value of the XPath 1.0 expression `xpath` over `document`, as xmllint prints it
// ("3" for a count, the text for string(...)). Throws std::runtime_error when it fails.
[[nodiscard]] std::string xml_query(const std::filesystem::path& document, const std::string& xpath);

}  // namespace pelmox::test
