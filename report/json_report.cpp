/*
 * Streams the scan's findings out as one JSON object without holding the whole document in memory.
 * Small helpers turn single values into Json, JsonDocument puts braces, keys, commas and line
 * breaks around them, and write_json_report calls it in the order in which the members are to
 * appear. Rows are built inside callbacks and written as soon as they are added. The code for the
 * optional sheets writes to the same stream as JsonDocument, so the calls must follow the order of
 * the output, from begin() to end().
 */
#include "report/json_report.h"

#include <nlohmann/json.hpp>

#include <string>
#include <variant>

#include "report/report_stream.h"
#include "report/summary_figures.h"
#include "report/time_text.h"
#include "types/broken_url.h"

namespace pelmox {
namespace {

using Json = nlohmann::ordered_json;

[[nodiscard]] Json status_json(const StatusValue& status)
{
    if (const int* code = std::get_if<int>(&status)) return *code;
    return std::get<std::string>(status);
}

[[nodiscard]] Json time_json(const std::optional<std::chrono::system_clock::time_point>& time)
{
    return time ? Json(utc_time_text(*time)) : Json(nullptr);
}

template <class T>
[[nodiscard]] Json optional_json(const std::optional<T>& value)
{
    // An empty optional becomes null instead of dropping its key, so the summary has the same keys
    // for every scan.
    return value ? Json(*value) : Json(nullptr);
}

[[nodiscard]] Json classes_json(const StatusClassCounts& counts)
{
    Json classes = Json::object();
    // The keys come out in the order of the class values, because ordered_json keeps the order of
    // insertion. A class with a count of 0 is listed too.
    for (std::size_t i = 0; i < kStatusClassCount; ++i)
        classes[std::string(status_class_name(static_cast<StatusClass>(i)))] = counts[i];
    return classes;
}

[[nodiscard]] Json options_json(const ReportHeader& header)
{
    Json options = Json::object();
    // visit hands over the type that the variant holds, so a flag stays a JSON boolean and a list
    // an array. Of two options with the same name, the later value replaces the earlier one.
    for (const ReportOption& option : header.options)
        std::visit([&](const auto& value) { options[option.name] = value; }, option.value);
    return options;
}

[[nodiscard]] Json summary_json(const ScanFindings& findings)
{
    const SummaryFigures figures = summary_figures(findings, findings.scan);
    Json summary = Json::object();
    summary["duration_seconds"] = optional_json(figures.duration_seconds);
    summary["urls_per_second"] = optional_json(figures.urls_per_second);
    summary["urls"] = figures.urls;
    summary["issues"] = figures.issues;
    summary["external"] = figures.external;
    summary["files"] = figures.files;
    summary["skipped"] = figures.skipped;
    summary["broken"] = count_broken(findings);
    summary["broken_external"] = optional_json(figures.broken_external);
    summary["broken_anchors"] = optional_json(figures.checks.broken_anchors);
    summary["anchors_not_checked"] = optional_json(figures.checks.anchors_not_checked);
    summary["broken_resources"] = optional_json(figures.checks.broken_resources);
    summary["mixed_content"] = optional_json(figures.checks.mixed_content);
    summary["soft_404s"] = optional_json(figures.checks.soft_404s);
    // A braced list of pairs that each begin with a string becomes an object in this library, not
    // an array.
    summary["status_classes"] = {{"urls", classes_json(figures.url_classes)},
                                 {"external", figures.external_classes ? classes_json(*figures.external_classes)
                                                                       : Json(nullptr)}};
    return summary;
}

// Writes the document's parts in order, each row as it comes. Texts that are not UTF-8
// (a server's bytes) get U+FFFD where they break, as in the workbook.
class JsonDocument {
public:
    explicit JsonDocument(std::ostream& out) : out_(out) {}

    void member(const char* key, const Json& value)
    {
        begin_member(key);
        put(value);
    }

    // `"key": ` and the array of rows that `rows(add)` adds, each on a line of its own.
    template <class Rows>
    void array(const char* key, Rows rows)
    {
        begin_member(key);
        rows_array(rows);
    }

    // `rows` is called once, with a function that writes a row immediately. The separator goes
    // before a row, so nobody needs to know which row is the last: no rows give "[]", and two rows
    // give the brackets with a comma after the first row.
    template <class Rows>
    void rows_array(Rows rows)
    {
        out_ << '[';
        bool first_row = true;
        rows([&](const Json& row) {
            out_ << (first_row ? "\n" : ",\n");
            first_row = false;
            put(row);
        });
        out_ << (first_row ? "]" : "\n]");
    }

    // An indent of -1 keeps the value on one line, and non-ASCII text is written as it is. The
    // library's default handler would throw on invalid UTF-8, in the middle of a half-written
    // document.
    void put(const Json& value) { out_ << value.dump(-1, ' ', false, Json::error_handler_t::replace); }

    void begin() { out_ << "{"; }
    void end() { out_ << "\n}\n"; }

    // Exactly one value must follow this call, or the document is not valid JSON. The key goes
    // through put(), which quotes and escapes it.
    void begin_member(const char* key)
    {
        out_ << (first_member_ ? "\n" : ",\n");
        first_member_ = false;
        put(Json(key));
        out_ << ": ";
    }

private:
    std::ostream& out_;
    bool first_member_ = true;
};

[[nodiscard]] Json cell_json(const SheetCell& cell)
{
    if (const int* number = std::get_if<int>(&cell)) return *number;
    return std::string(std::get<std::string_view>(cell));
}

}  // namespace

void write_json_report(const ScanFindings& findings, const ReportHeader& header, std::ostream& out)
{
    JsonDocument doc(out);
    doc.begin();
    doc.member("version", kJsonReportVersion);
    doc.member("generator", header.generator);
    doc.member("start_url", findings.scan.start_url);
    doc.member("started", time_json(findings.scan.started));
    doc.member("ended", time_json(findings.scan.ended));
    doc.member("options", options_json(header));
    doc.member("summary", summary_json(findings));
    doc.array("urls", [&](const auto& add) {
        for (const UrlResult& result : findings.results) add(Json{{"url", result.url}, {"status", status_json(result.status)}});
    });
    doc.array("issues", [&](const auto& add) {
        for (const ScanIssue& issue : findings.issues)
            add(Json{{"url", issue.url}, {"message", issue.message}, {"severity", issue.severity}});
    });
    doc.member("external_checked", findings.external_checked);
    doc.array("external", [&](const auto& add) {
        for (std::size_t i = 0; i < findings.external.size(); ++i) {
            // There may be fewer statuses than links, so the index is checked before the read.
            // With 3 links and 2 statuses, the third link gets null, just as a link with an empty
            // status does.
            const bool probed = i < findings.external_status.size() && findings.external_status[i];
            add(Json{{"url", findings.external[i]},
                     {"status", probed ? status_json(*findings.external_status[i]) : Json(nullptr)}});
        }
    });
    doc.array("files", [&](const auto& add) {
        for (const std::string& file : findings.files) add(Json{{"url", file}});
    });
    doc.array("skipped", [&](const auto& add) {
        for (const SkippedUrl& skipped : findings.skipped)
            add(Json{{"url", skipped.url}, {"reason", skip_reason_text(skipped.reason)}});
    });
    // Only when they were checked, so that a scan without the option reports as before.
    if (findings.resources_checked) {
        doc.array("resources", [&](const auto& add) {
            for (const FailedResource& resource : findings.resources)
                add(Json{{"page", resource.page},
                         {"url", resource.url},
                         {"kind", resource_kind_text(resource.kind)},
                         {"status", status_json(resource.status)}});
        });
    }
    // Each optional sheet as its name, its columns' names and its rows, each row an array
    // of its cells from column A on.
    doc.begin_member("sheets");
    // Written by hand, since member() would need every row of every sheet in one Json value first.
    out << '[';
    bool first_sheet = true;
    for (const OptionalSheet& sheet : findings.optional_sheets) {
        out << (first_sheet ? "\n{\"name\": " : ",\n{\"name\": ");
        first_sheet = false;
        doc.put(sheet.name);
        out << ", \"columns\": ";
        doc.put(sheet.columns);
        out << ", \"rows\": ";
        doc.rows_array([&](const auto& add) {
            // One array serves all rows of the sheet: add() writes it out before the next clear(),
            // and clear() leaves it an array, so a row without cells is still "[]".
            Json row = Json::array();
            sheet.write_rows(findings, [&](std::span<const SheetCell> cells) {
                row.clear();
                for (const SheetCell& cell : cells) row.push_back(cell_json(cell));
                add(row);
            });
        });
        out << '}';
    }
    out << (first_sheet ? "]" : "\n]");
    doc.end();
}

void write_json_report(const ScanFindings& findings, const ReportHeader& header, const std::filesystem::path& path)
{
    // If writing throws, finish() is not reached, so it is called only for a document written to
    // its end.
    ReportStream stream(path);
    write_json_report(findings, header, stream.out());
    stream.finish();
}

}  // namespace pelmox
