/*
 * Writes the summary's rows from top to bottom, then draws a chart over the status class table.
 * The figures come ready from summary_figures(); here they are only placed and formatted. Rows
 * cannot be revisited once written, so a label whose value is unknown still takes its row and
 * blank rows are written as such, which keeps each figure at its fixed place. The chart finds its
 * cells through row numbers noted while the table is written.
 */
#include "report/summary_sheet.h"

#include <time.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "report/report_error.h"
#include "report/summary_figures.h"
#include "report/xlsx_workbook.h"
#include "types/scan_types.h"

namespace pelmox {
namespace {

constexpr std::uint16_t kChartColumn = 4;  // E

// `at` in the machine's local time, to the millisecond.
[[nodiscard]] XlsxDateTime local_date_time(std::chrono::system_clock::time_point at)
{
    using namespace std::chrono;
    // floor rounds towards the past even for times before 1970, so the remainder is always 0 to
    // 999 milliseconds: half a second before the epoch gives second -1 and 500 ms.
    const auto whole = floor<seconds>(at);
    const auto millis = duration_cast<milliseconds>(at - whole).count();
    const time_t since_epoch = whole.time_since_epoch().count();
    tm local{};
    if (localtime_r(&since_epoch, &local) == nullptr) throw ReportError("the time cannot be given in local time");
    // tm counts years from 1900 and months from 0; the milliseconds go into the fraction of the
    // second, so 9 s and 123 ms become 9.123.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
            local.tm_sec + static_cast<double>(millis) / 1000};
}

// A formatted cell holds its numbers as double, which is exact for counts up to 2^53.
[[nodiscard]] XlsxFormattedCell count_cell(std::size_t count) { return {static_cast<double>(count)}; }

// Without a value the cell is left empty rather than 0, so a reader can tell an unknown figure
// from a measured zero.
[[nodiscard]] XlsxFormattedCell optional_cell(const std::optional<double>& value, XlsxFormat format)
{
    if (!value) return {};
    return {*value, format};
}

[[nodiscard]] XlsxFormattedCell time_cell(const std::optional<std::chrono::system_clock::time_point>& at,
                                          XlsxFormat format)
{
    if (!at) return {};
    return {local_date_time(*at), format};
}

}  // namespace

void write_summary_sheet(XlsxWorkbook& book, const ScanFindings& findings, const ScanSummary& summary)
{
    const SummaryFigures figures = summary_figures(findings, summary);
    const bool checked = figures.external_classes.has_value();
    // The formats belong to the workbook, not to a sheet, so they can be made before the sheet
    // that uses them.
    const XlsxFormat date_time = book.add_number_format("yyyy-mm-dd hh:mm:ss");
    const XlsxFormat seconds = book.add_number_format("0.000");
    const XlsxFormat pace = book.add_number_format("0.00");

    XlsxSheet sheet = book.add_sheet("Summary");
    sheet.set_column_width(0, 22);
    sheet.set_column_width(1, 20);
    sheet.set_column_width(2, 14);

    using Row2 = std::array<XlsxFormattedCell, 2>;
    using Row3 = std::array<XlsxFormattedCell, 3>;
    const auto text = [](std::string_view value) { return XlsxFormattedCell{value}; };
    sheet.append_row(Row2{text("Start URL"), text(summary.start_url)});
    sheet.append_row(Row2{text("Started"), time_cell(summary.started, date_time)});
    sheet.append_row(Row2{text("Ended"), time_cell(summary.ended, date_time)});
    sheet.append_row(Row2{text("Duration (seconds)"), optional_cell(figures.duration_seconds, seconds)});
    sheet.append_row(Row2{text("URLs per second"), optional_cell(figures.urls_per_second, pace)});
    sheet.append_row(std::span<const XlsxFormattedCell>{});

    // The table: rows are written in order, so each row holds its whole width, the
    // external links' column beside the URLs' one when there is one.
    const std::size_t columns = checked ? 3 : 2;
    // Zero-based: five rows and a blank one come before it, so this is 6, the sheet's row 7.
    const std::uint32_t header_row = sheet.next_row();
    // Callers pass three cells whatever the options; the third is cut off here when the external
    // links were not checked, so column C then gets neither a heading nor counts.
    const auto table_row = [&sheet, columns](const Row3& row) { sheet.append_row(std::span(row).first(columns)); };
    table_row({text("Status class"), text("URLs"), text("External links")});
    for (std::size_t i = 0; i < kStatusClassCount; ++i)
        table_row({text(status_class_name(static_cast<StatusClass>(i))), count_cell(figures.url_classes[i]),
                   checked ? count_cell((*figures.external_classes)[i]) : XlsxFormattedCell{}});
    sheet.append_row(std::span<const XlsxFormattedCell>{});

    sheet.append_row(Row2{text("URLs"), count_cell(figures.urls)});
    sheet.append_row(Row2{text("Issues"), count_cell(figures.issues)});
    sheet.append_row(Row2{text("Files"), count_cell(figures.files)});
    sheet.append_row(Row2{text("Skipped URLs"), count_cell(figures.skipped)});
    sheet.append_row(Row2{text("External links"), count_cell(figures.external)});
    // The rows of the options' counts, each in its fixed row (see summary_sheet.h).
    const std::uint32_t first_option_row = sheet.next_row();
    // Fills the gap up to the fixed row with blank rows, then writes the figure; a missing count
    // writes nothing. Calls must come in ascending offset, because a row already passed cannot be
    // written. With only the soft 404s given, first_option_row is 19, rows 19 to 23 go in blank
    // and the figure lands in zero-based row 24, the sheet's row 25.
    const auto option_row = [&](std::uint32_t offset, std::string_view label, const std::optional<std::size_t>& count) {
        if (!count) return;
        while (sheet.next_row() < first_option_row + offset) sheet.append_row(std::span<const XlsxFormattedCell>{});
        sheet.append_row(Row2{text(label), count_cell(*count)});
    };
    option_row(0, "Broken external links", figures.broken_external);
    option_row(1, "Broken anchors", figures.checks.broken_anchors);
    option_row(2, "Anchors not checked", figures.checks.anchors_not_checked);
    option_row(3, "Broken resources", figures.checks.broken_resources);
    option_row(4, "Mixed content", figures.checks.mixed_content);
    option_row(5, "Soft 404s", figures.checks.soft_404s);

    // With the header in zero-based row 6, the classes take rows 7 to 12, the sheet's rows 8 to
    // 13.
    const std::uint32_t first_class = header_row + 1;
    const std::uint32_t last_class = header_row + kStatusClassCount;
    XlsxColumnChart chart{.title = "Status classes",
                          .categories = {{first_class, 0}, {last_class, 0}},
                          .series = {}};
    // One series for each column of counts, named by its heading cell: column B alone, or B and C
    // when the external links were checked.
    for (std::uint16_t column = 1; column < columns; ++column)
        chart.series.push_back({{header_row, column}, {{first_class, column}, {last_class, column}}});
    book.add_column_chart(sheet, {header_row, kChartColumn}, chart);
}

}  // namespace pelmox
