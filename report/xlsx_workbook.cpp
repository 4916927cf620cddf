#include "xlsx_workbook.h"

#include <xlsxwriter.h>

#include "cell_text.h"
#include "report_error.h"

namespace pelmox {
namespace {

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR) throw ReportError(lxw_strerror(error));
}

}  // namespace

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
    check(workbook_validate_sheet_name(book_.get(), name.c_str()));
    lxw_worksheet* sheet = workbook_add_worksheet(book_.get(), name.c_str());
    // The writer gives no code here (its own stderr line says why, e.g. a temporary file).
    if (sheet == nullptr) throw ReportError("cannot add the sheet \"" + name + "\"");
    return XlsxSheet(sheet);
}

void XlsxWorkbook::save()
{
    // workbook_close frees the workbook whatever its outcome.
    check(workbook_close(book_.release()));
}

}  // namespace pelmox
