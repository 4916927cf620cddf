#pragma once
// Owner of one libxlsxwriter workbook, written row by row in constant-memory mode.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct lxw_workbook;
struct lxw_worksheet;

namespace pelmox {

// One cell value: a whole number, or a text (encoded on the way in, see cell_text.h).
using XlsxCell = std::variant<int, std::string_view>;

// A sheet of an XlsxWorkbook, which owns it. Rows go in from row 1 downwards.
class XlsxSheet {
public:
    // The most rows a sheet can hold.
    static constexpr std::uint32_t kMaxRows = 1'048'576;

    // Writes `cells` from column A rightwards into the row below the last one.
    // Throws ReportError.
    void append_row(std::span<const XlsxCell> cells);
    [[nodiscard]] bool is_full() const { return next_row_ == kMaxRows; }

private:
    friend class XlsxWorkbook;
    explicit XlsxSheet(lxw_worksheet* sheet) : sheet_(sheet) {}

    lxw_worksheet* sheet_;
    std::uint32_t next_row_ = 0;
    std::string text_;  // reused for every encoded text of the sheet
};

class XlsxWorkbook {
public:
    // Begins a workbook, without any sheet, that save() writes to `file`. Throws ReportError.
    // The writer's own temporary files go into `scratch_folder`.
    XlsxWorkbook(const std::filesystem::path& file, const std::filesystem::path& scratch_folder);
    ~XlsxWorkbook();  // an unsaved workbook is dropped without being written

    XlsxWorkbook(const XlsxWorkbook&) = delete;
    XlsxWorkbook& operator=(const XlsxWorkbook&) = delete;

    // Adds a sheet after the existing ones. Earlier sheets take no more rows: in
    // constant-memory mode the writer streams each sheet to its own temporary file.
    // Throws ReportError.
    [[nodiscard]] XlsxSheet add_sheet(const std::string& name);

    // Writes the file and releases the workbook. Throws ReportError with the writer's
    // message; the workbook is released either way.
    void save();

private:
    struct Free {
        void operator()(lxw_workbook* book) const noexcept;
    };
    std::string scratch_folder_;  // before book_: the writer may read it until it is freed
    std::unique_ptr<lxw_workbook, Free> book_;
};

}  // namespace pelmox
