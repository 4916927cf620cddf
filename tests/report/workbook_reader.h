#pragma once
// Reads a workbook back with an independent reader (openpyxl), for the report tests.

#include <filesystem>

#include <nlohmann/json.hpp>

namespace pelmox::test {

// The sheets of `file` as dump_workbook.py prints them. Throws std::runtime_error when
// the reader cannot open the file.
[[nodiscard]] nlohmann::json read_workbook(const std::filesystem::path& file);

}  // namespace pelmox::test
