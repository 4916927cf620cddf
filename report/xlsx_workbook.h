#pragma once
// Owner of one libxlsxwriter workbook, written row by row in constant-memory mode.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct lxw_format;
struct lxw_workbook;
struct lxw_worksheet;

namespace pelmox {

// One cell value: a whole number, or a text (encoded on the way in, see cell_text.h).
using XlsxCell = std::variant<int, std::string_view>;

// A calendar date and a time of day, as a date-time cell shows them.
struct XlsxDateTime {
    int year = 1900;  // 1900 to 9999
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    double second = 0;  // fractions kept
};

// A number format of an XlsxWorkbook, which owns it; the default one is "General".
class XlsxFormat {
public:
    XlsxFormat() = default;

private:
    friend class XlsxWorkbook;
    friend class XlsxSheet;
    explicit XlsxFormat(lxw_format* format) : format_(format) {}

    lxw_format* format_ = nullptr;
};

// One cell of a formatted row: nothing (the cell stays empty), a number, a text, or a
// date-time, shown in `format`.
struct XlsxFormattedCell {
    std::variant<std::monostate, double, std::string_view, XlsxDateTime> value;
    XlsxFormat format{};
};

// A cell by its zero-based row and column (A is 0).
struct XlsxCellPosition {
    std::uint32_t row = 0;
    std::uint16_t column = 0;
};

// The cells from `first` to `last` of one sheet.
struct XlsxRange {
    XlsxCellPosition first;
    XlsxCellPosition last;
};

// A column chart of cells of the sheet it is drawn on: one bar per category in each
// series, labelled with its value; each series named by a cell, the names in a legend
// below the plot.
struct XlsxColumnChart {
    struct Series {
        XlsxCellPosition name;
        XlsxRange values;
    };
    std::string title;
    XlsxRange categories;
    std::vector<Series> series;
};

// A sheet of an XlsxWorkbook, which owns it. Rows go in from row 1 downwards.
class XlsxSheet {
public:
    // The most rows a sheet can hold.
    static constexpr std::uint32_t kMaxRows = 1'048'576;

    // Writes `cells` from column A rightwards into the row below the last one.
    // Throws ReportError.
    void append_row(std::span<const XlsxCell> cells);
    void append_row(std::span<const XlsxFormattedCell> cells);
    [[nodiscard]] bool is_full() const { return next_row_ == kMaxRows; }
    // The zero-based row that the next append_row() writes.
    [[nodiscard]] std::uint32_t next_row() const { return next_row_; }

    // Sets the width of `column`, in characters of the default font. Throws ReportError.
    void set_column_width(std::uint16_t column, double width);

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

    // Adds a number format such as "yyyy-mm-dd hh:mm:ss" or "0.00". Throws ReportError.
    [[nodiscard]] XlsxFormat add_number_format(const std::string& number_format);

    // Draws `chart` on `sheet` with its top left corner in the cell `at`; its ranges are
    // cells of `sheet`, which may be written before or after. Throws ReportError.
    void add_column_chart(XlsxSheet& sheet, XlsxCellPosition at, const XlsxColumnChart& chart);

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
