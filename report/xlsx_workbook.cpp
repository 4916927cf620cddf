/*
 * Wraps libxlsxwriter so that its error codes and null results become ReportError. The workbook
 * owns the sheets, formats and charts; XlsxSheet and XlsxFormat only point into it, so they must
 * not be used after save() or once the workbook is gone. The usual course is to add formats and
 * sheets, append each sheet's rows in order, draw charts and call save() last. In constant-memory
 * mode a finished row cannot be changed, which is why rows are only ever appended.
 */
#include "report/xlsx_workbook.h"

#include <xlsxwriter.h>

#include "report/cell_text.h"
#include "report/report_error.h"

namespace pelmox {
namespace {

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR) throw ReportError(lxw_strerror(error));
}

}  // namespace

// The position moves on only after the whole row is written, so next_row() does not count a row
// that threw midway. An empty span still takes a row, which stays blank.
void XlsxSheet::append_row(std::span<const XlsxCell> cells)
{
    lxw_col_t column = 0;
    for (const XlsxCell& cell : cells) {
        if (const int* number = std::get_if<int>(&cell)) {
            check(worksheet_write_number(sheet_, next_row_, column, *number, nullptr));
        } else {
            encode_cell_text(std::get<std::string_view>(cell), text_);
            check(worksheet_write_string(sheet_, next_row_, column, text_.c_str(), nullptr));
        }
        ++column;
    }
    ++next_row_;
}

void XlsxSheet::append_row(std::span<const XlsxFormattedCell> cells)
{
    lxw_col_t column = 0;
    // An empty value matches none of the branches: nothing is written, but the column still
    // advances, so the cells after it keep their places.
    for (const XlsxFormattedCell& cell : cells) {
        // Null for a default XlsxFormat, which the writer takes as no format.
        lxw_format* format = cell.format.format_;
        if (const double* number = std::get_if<double>(&cell.value)) {
            check(worksheet_write_number(sheet_, next_row_, column, *number, format));
        } else if (const std::string_view* text = std::get_if<std::string_view>(&cell.value)) {
            encode_cell_text(*text, text_);
            check(worksheet_write_string(sheet_, next_row_, column, text_.c_str(), format));
        } else if (const XlsxDateTime* at = std::get_if<XlsxDateTime>(&cell.value)) {
            lxw_datetime datetime{at->year, at->month, at->day, at->hour, at->minute, at->second};
            check(worksheet_write_datetime(sheet_, next_row_, column, &datetime, format));
        }
        ++column;
    }
    ++next_row_;
}

void XlsxSheet::set_column_width(std::uint16_t column, double width)
{
    // The writer sets a range of columns; the same one as first and last limits it to `column`.
    check(worksheet_set_column(sheet_, column, column, width, nullptr));
}

// Runs only for a workbook that save() has not taken, since save() empties the pointer first.
void XlsxWorkbook::Free::operator()(lxw_workbook* book) const noexcept
{
    lxw_workbook_free(book);
}

XlsxWorkbook::XlsxWorkbook(const std::filesystem::path& file, const std::filesystem::path& scratch_folder)
{
    // Constant memory keeps a large scan's report from holding every row at once; it
    // streams each sheet through a temporary file of its own.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    scratch_folder_ = scratch_folder.string();
    options.tmpdir = scratch_folder_.data();
    book_.reset(workbook_new_opt(file.c_str(), &options));
    if (!book_) throw ReportError("cannot create the workbook");
}

XlsxWorkbook::~XlsxWorkbook() = default;

XlsxSheet XlsxWorkbook::add_sheet(const std::string& name)
{
    // Checked first because this call returns a code that says what is wrong with the name, such
    // as one too long or already in use, while adding the sheet yields only a null.
    check(workbook_validate_sheet_name(book_.get(), name.c_str()));
    lxw_worksheet* sheet = workbook_add_worksheet(book_.get(), name.c_str());
    // The writer gives no code here (its own stderr line says why, e.g. a temporary file).
    if (sheet == nullptr) throw ReportError("cannot add the sheet \"" + name + "\"");
    // The new handle starts at row 0 whatever the other sheets hold; the caller keeps it to go on
    // appending.
    return XlsxSheet(sheet);
}

XlsxFormat XlsxWorkbook::add_number_format(const std::string& number_format)
{
    lxw_format* format = workbook_add_format(book_.get());
    if (format == nullptr) throw ReportError("cannot add a cell format");
    format_set_num_format(format, number_format.c_str());
    return XlsxFormat(format);
}

void XlsxWorkbook::add_column_chart(XlsxSheet& sheet, XlsxCellPosition at, const XlsxColumnChart& chart)
{
    // The chart belongs to the workbook from here on, and is freed with it.
    lxw_chart* drawn = workbook_add_chart(book_.get(), LXW_CHART_COLUMN);
    if (drawn == nullptr) throw ReportError("cannot add a chart");
    // The chart refers to its cells by sheet name, so each range below is given this one.
    const char* sheet_name = sheet.sheet_->name;
    chart_title_set_name(drawn, chart.title.c_str());
    for (const XlsxColumnChart::Series& series : chart.series) {
        // Added without ranges, which the writer otherwise takes as formula strings; the calls
        // below set them from row and column numbers.
        lxw_chart_series* added = chart_add_series(drawn, nullptr, nullptr);
        if (added == nullptr) throw ReportError("cannot add a chart series");
        // Each series is given the same categories, so their bars stand side by side under one set
        // of labels.
        chart_series_set_categories(added, sheet_name, chart.categories.first.row, chart.categories.first.column,
                                    chart.categories.last.row, chart.categories.last.column);
        chart_series_set_values(added, sheet_name, series.values.first.row, series.values.first.column,
                                series.values.last.row, series.values.last.column);
        chart_series_set_name_range(added, sheet_name, series.name.row, series.name.column);
        // Each bar's count written on it: a class of a few beside one of thousands
        // would otherwise read as none.
        chart_series_set_labels(added);
    }
    chart_legend_set_position(drawn, LXW_CHART_LEGEND_BOTTOM);
    check(worksheet_insert_chart(sheet.sheet_, at.row, at.column, drawn));
}

// Ownership is released before the call, so the workbook is not freed a second time by the
// destructor, even when the error code makes check() throw. No sheet or format may be used from
// here on.
void XlsxWorkbook::save()
{
    // workbook_close frees the workbook whatever its outcome.
    check(workbook_close(book_.release()));
}

}  // namespace pelmox
