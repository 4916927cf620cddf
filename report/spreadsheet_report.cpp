#include "report/spreadsheet_report.h"

#include <array>
#include <cstddef>
#include <ranges>
#include <span>

#include "report/pending_file.h"
#include "report/summary_sheet.h"
#include "report/xlsx_workbook.h"

namespace pelmox {
namespace {

[[nodiscard]] XlsxCell status_cell(const StatusValue& status)
{
    if (const int* code = std::get_if<int>(&status)) return *code;
    return std::string_view(std::get<std::string>(status));
}

// A row of at most N cells; the cells past `size` are left empty.
template <std::size_t N>
struct ShortRow {
    std::array<XlsxCell, N> cells{};
    std::size_t size = 0;

    operator std::span<const XlsxCell>() const { return {cells.data(), size}; }
};

// The External sheet's row `i`: the URL, then its status when the links were checked
// and this one was probed.
[[nodiscard]] ShortRow<2> external_row(const ScanFindings& findings, std::size_t i)
{
    ShortRow<2> row{{std::string_view(findings.external[i])}, 1};
    if (findings.external_checked && i < findings.external_status.size() && findings.external_status[i])
        row.cells[row.size++] = status_cell(*findings.external_status[i]);
    return row;
}

}  // namespace

void write_workbook(const ScanFindings& findings, const std::filesystem::path& path)
{
    PendingFile pending(path);
    XlsxWorkbook book(pending.path(), pending.scratch_folder());

    // Adds the sheet `name` as the last one and appends `rows` to it from row 1; rows
    // past a full sheet go on in sheets "name (2)", "name (3)" and so on, each right
    // after the one it continues. Rows are views over the findings, so nothing is copied
    // on the way.
    const auto add = [&book](const std::string& name, auto&& rows) {
        XlsxSheet sheet = book.add_sheet(name);
        int part = 1;
        for (const auto& row : rows) {
            if (sheet.is_full()) sheet = book.add_sheet(name + " (" + std::to_string(++part) + ")");
            sheet.append_row(row);
        }
    };
    using std::views::transform;
    add("URLs", findings.results | transform([](const UrlResult& r) {
                    return std::array<XlsxCell, 2>{std::string_view(r.url), status_cell(r.status)};
                }));
    add("Issues", findings.issues | transform([](const ScanIssue& i) {
                      return std::array<XlsxCell, 3>{std::string_view(i.url),
                                                     std::string_view(i.message),
                                                     std::string_view(i.severity)};
                  }));
    const auto url_row = [](const std::string& url) {
        return std::array<XlsxCell, 1>{std::string_view(url)};
    };
    add("External", std::views::iota(std::size_t{0}, findings.external.size()) |
                        transform([&findings](std::size_t i) { return external_row(findings, i); }));
    add("Files", findings.files | transform(url_row));
    const auto add_optional = [&book, &findings](const OptionalSheet& optional) {
        XlsxSheet sheet = book.add_sheet(optional.name);
        int part = 1;
        optional.write_rows(findings, [&](std::span<const SheetCell> row) {
            if (sheet.is_full()) sheet = book.add_sheet(optional.name + " (" + std::to_string(++part) + ")");
            sheet.append_row(row);
        });
    };
    for (const OptionalSheet& optional : findings.optional_sheets)
        if (!optional.after_skipped) add_optional(optional);
    if (findings.skipped_sheet)
        add("Skipped", findings.skipped | transform([](const SkippedUrl& s) {
                           return std::array<XlsxCell, 2>{std::string_view(s.url),
                                                          std::string_view(skip_reason_text(s.reason))};
                       }));
    if (findings.resources_checked)
        add("Resources", findings.resources | transform([](const FailedResource& r) {
                             return std::array<XlsxCell, 4>{std::string_view(r.page), std::string_view(r.url),
                                                            std::string_view(resource_kind_text(r.kind)),
                                                            status_cell(r.status)};
                         }));
    for (const OptionalSheet& optional : findings.optional_sheets)
        if (optional.after_skipped) add_optional(optional);
    if (findings.summary) write_summary_sheet(book, findings, *findings.summary);

    book.save();
    pending.commit();
}

}  // namespace pelmox
