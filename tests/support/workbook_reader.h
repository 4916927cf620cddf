#pragma once
// Reads a workbook back with an independent reader (openpyxl), for the report tests.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace pelmox::test {

// The sheets of `file` as dump_workbook.py prints them. Throws std::runtime_error when
// the reader cannot open the file.
[[nodiscard]] nlohmann::json read_workbook(const std::filesystem::path& file);

// Each sheet's name, number of rows, and first and last value of column A, read in a
// streaming mode fit for sheets of a million rows.
[[nodiscard]] nlohmann::json read_sheet_sizes(const std::filesystem::path& file);

// The charts of `file`, found through the package's own parts: each one's sheet,
// top left cell, part, plot type, title and series' formulas, as dump_workbook.py
// --charts prints them.
[[nodiscard]] nlohmann::json read_charts(const std::filesystem::path& file);

// Every part of the package `file` unpacked, by name, each byte of it one code point
// (Latin-1), for a search of its raw bytes.
[[nodiscard]] nlohmann::json read_package_parts(const std::filesystem::path& file);

// The rows of the sheet `name` of a workbook read_workbook() gave, as it gave them:
// [[[data type, value] or null, ...], ...]. Throws std::runtime_error when there is no
// such sheet.
[[nodiscard]] nlohmann::json sheet_rows(const nlohmann::json& book, const std::string& name);

// The rows of the sheet `name` of a workbook read_workbook() gave, as values only:
// [[value, ...], ...]; an empty cell is null. Throws std::runtime_error when there is
// no such sheet.
[[nodiscard]] nlohmann::json sheet_values(const nlohmann::json& book, const std::string& name);

}  // namespace pelmox::test
