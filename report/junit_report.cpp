/*
 * Turns the scan's findings into JUnit XML in two passes. JunitWriter first counts the cases,
 * because a suite's start tag gives its counts before its cases, and then writes the suites one
 * after another. Visited URLs and external links form one sequence that a cursor goes through
 * once, in step with the issues and the rows of the found-on sheets, so all of these must keep the
 * same order. Longer markup is put together in text_, which has to be sent to the stream before
 * the next piece reuses it.
 */
#include "report/junit_report.h"

#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <variant>

#include "report/report_stream.h"
#include "report/summary_figures.h"
#include "report/time_text.h"
#include "report/xml_text.h"
#include "types/broken_url.h"

namespace pelmox {
namespace {

// Stands for "no subject" in open_ and passed_; as the largest std::size_t it cannot be the index
// of an element.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

constexpr const char* kUrlSuite = "URLs";
constexpr const char* kExternalSuite = "External";
constexpr const char* kResourceSuite = "Resources";

// Three decimals, rounded: 12.3456 gives "12.346".
[[nodiscard]] std::string seconds_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

[[nodiscard]] std::string cell_text(const SheetCell& cell)
{
    if (const int* number = std::get_if<int>(&cell)) return std::to_string(*number);
    return std::string(std::get<std::string_view>(cell));
}

[[nodiscard]] std::string option_text(const ReportOption::Value& value);

// The counts that a suite's start tag gives before its cases.
struct SuiteCounts {
    // Includes the failed and the skipped cases, so the three numbers are not to be added up.
    std::size_t tests = 0;
    std::size_t failures = 0;
    std::size_t skipped = 0;
};

// A test case of the URLs or External suite: what was checked, its status (none for a
// link that was not probed) and its issue.
struct Subject {
    std::string_view url;
    const StatusValue* status = nullptr;
    const ScanIssue* issue = nullptr;
    const char* suite = kUrlSuite;

    // An issue makes the case fail whatever its status is. Without an issue or a status the case
    // does not fail, and write_case() reports it as skipped.
    [[nodiscard]] bool failing() const { return issue != nullptr || (status != nullptr && is_broken(*status)); }
};

// Good for one write() only, since the cursors and counts are not reset. It keeps references, so
// the findings, the header and the stream must outlive it.
class JunitWriter {
public:
    JunitWriter(const ScanFindings& findings, const ReportHeader& header, std::ostream& out)
        : findings_(findings), header_(header), out_(out)
    {
    }

    void write()
    {
        // Must come first: the totals below and each suite's start tag read what it counts.
        count();
        const SummaryFigures figures = summary_figures(findings_, findings_.scan);
        duration_ = seconds_text(figures.duration_seconds.value_or(0));
        if (findings_.scan.started) timestamp_ = local_time_text(*findings_.scan.started);

        SuiteCounts all;
        for (const SuiteCounts* counts : {&url_counts_, &external_counts_}) {
            all.tests += counts->tests;
            all.failures += counts->failures;
        }
        for (const SuiteCounts& counts : check_counts_) {
            all.tests += counts.tests;
            all.failures += counts.failures;
        }
        all.tests += findings_.resources.size();
        all.failures += findings_.resources.size();
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
        out_ << "<testsuites name=\"pelmox-scan\" tests=\"" << all.tests << "\" failures=\"" << all.failures
             << "\" errors=\"0\" time=\"" << duration_ << "\">\n";
        write_subjects();
        write_check_suites();
        write_resource_suite();
        out_ << "</testsuites>\n";
    }

private:
    // Calls write_rows of the check and fault sheets, which write_check_suites() calls again
    // later. The counts fit the cases only if a sheet gives the same rows both times.
    void count()
    {
        url_counts_.tests = findings_.results.size();
        url_counts_.failures = count_broken(findings_);
        // When the external links were not checked, their counts stay 0 and add nothing to the
        // totals.
        if (findings_.external_checked) {
            external_counts_.tests = findings_.external.size();
            external_counts_.failures = count_broken_external(findings_);
            for (std::size_t i = 0; i < findings_.external.size(); ++i)
                if (!probed(i)) ++external_counts_.skipped;
        }
        for (const OptionalSheet& sheet : findings_.optional_sheets) {
            // The same condition as in write_check_suites(), which takes the counts by position.
            // Changing only one of the two would give suites the counts of other sheets.
            if (sheet.rows != SheetRows::checks && sheet.rows != SheetRows::faults) continue;
            SuiteCounts counts;
            sheet.write_rows(findings_, [&](std::span<const SheetCell> cells) {
                ++counts.tests;
                // Each row of a fault sheet is a failure. In a check sheet the second cell is the
                // status, and a row without one counts as skipped, as write_check() also decides.
                if (sheet.rows == SheetRows::faults) ++counts.failures;
                else if (cells.size() < 2) ++counts.skipped;
                else if (check_failing(cells[1])) ++counts.failures;
            });
            check_counts_.push_back(counts);
        }
    }

    [[nodiscard]] bool probed(std::size_t external) const
    {
        return external < findings_.external_status.size() && findings_.external_status[external].has_value();
    }

    // A status given as text fails, whatever the text. A number fails from 400 on: 399 passes and
    // 404 does not.
    [[nodiscard]] static bool check_failing(const SheetCell& status)
    {
        return !std::holds_alternative<int>(status) || std::get<int>(status) >= 400;
    }

    // Writes the start tag and leaves the suite open; the caller writes the end tag. Only the
    // suite with properties carries the scan's duration, so the time is not counted again in the
    // others.
    void open_suite(const std::string& name, const SuiteCounts& counts, bool with_properties)
    {
        text_.assign("  <testsuite name=\"");
        append_xml_attribute(text_, name);
        text_.append("\" tests=\"").append(std::to_string(counts.tests));
        text_.append("\" failures=\"").append(std::to_string(counts.failures));
        text_.append("\" errors=\"0\" skipped=\"").append(std::to_string(counts.skipped));
        text_.append("\" time=\"").append(with_properties ? duration_ : "0");
        // Each appended piece begins with the quote that ends the attribute before it. The closing
        // piece below therefore fits whether or not the timestamp is there.
        if (!timestamp_.empty()) text_.append("\" timestamp=\"").append(timestamp_);
        text_.append("\">\n");
        // Sent out before the properties are written, because write_property() overwrites text_.
        out_ << text_;
        if (with_properties) write_properties();
    }

    void write_property(std::string_view name, std::string_view value)
    {
        text_.assign("      <property name=\"");
        append_xml_attribute(text_, name);
        text_.append("\" value=\"");
        append_xml_attribute(text_, value);
        text_.append("\"/>\n");
        out_ << text_;
    }

    void write_properties()
    {
        out_ << "    <properties>\n";
        write_property("start_url", findings_.scan.start_url);
        write_property("generator", header_.generator);
        for (const ReportOption& option : header_.options) {
            // A list becomes one property per item, all under the option's name, and an empty list
            // leaves no property. option_text() has no case for a list, so lists must be handled
            // here.
            if (const auto* list = std::get_if<std::vector<std::string>>(&option.value)) {
                for (const std::string& item : *list) write_property(option.name, item);
            } else {
                write_property(option.name, option_text(option.value));
            }
        }
        out_ << "    </properties>\n";
    }

    // The URLs then, when checked, the external links: one sequence, in the order of the
    // sheets URLs and External, which is the order of the rows of "Found on".
    [[nodiscard]] std::size_t subject_count() const
    {
        // With 3 URLs and 2 checked external links there are 5 subjects: 0 to 2 are the URLs, 3
        // and 4 the links.
        return findings_.results.size() + (findings_.external_checked ? findings_.external.size() : 0);
    }

    // Subjects are taken in order only: the issues go along with the URLs.
    [[nodiscard]] Subject take_subject(std::size_t i)
    {
        const std::size_t results = findings_.results.size();
        if (i < results) {
            const UrlResult& result = findings_.results[i];
            Subject subject{result.url, &result.status};
            // Compares only the next issue and moves on only when it matches, so the issues must
            // be in the order of the URLs. Taking a subject twice would lose its issue, as the
            // cursor has already passed it; to look at a URL without moving, use subject_url().
            if (next_issue_ < findings_.issues.size() && findings_.issues[next_issue_].url == result.url)
                subject.issue = &findings_.issues[next_issue_++];
            return subject;
        }
        const std::size_t position = i - results;
        return {findings_.external[position], probed(position) ? &*findings_.external_status[position] : nullptr,
                nullptr, kExternalSuite};
    }

    [[nodiscard]] std::string_view subject_url(std::size_t i) const
    {
        const std::size_t results = findings_.results.size();
        return i < results ? std::string_view(findings_.results[i].url) : std::string_view(findings_.external[i - results]);
    }

    // The External suite begins where the URLs end.
    void enter(std::size_t i)
    {
        // The flag keeps the suite from being opened twice, since write_subjects() calls this once
        // more after the last case.
        if (i == findings_.results.size() && findings_.external_checked && !external_open_) {
            out_ << "  </testsuite>\n";
            open_suite(kExternalSuite, external_counts_, false);
            external_open_ = true;
        }
    }

    // Leaves the start tag without its closing bracket, so that the caller can end it as an empty
    // element or go on with a failure or skipped element. The text stays in text_ and is not yet
    // written.
    void open_case(const Subject& subject)
    {
        text_.assign("    <testcase name=\"");
        append_xml_attribute(text_, subject.url);
        text_.append("\" classname=\"").append(subject.suite).append("\" time=\"0\"");
    }

    void write_case(const Subject& subject)
    {
        open_case(subject);
        if (subject.failing()) {
            text_.append(">\n");
            begin_failure(subject);
            text_.append("</failure>\n    </testcase>\n");
        } else if (subject.status == nullptr) {
            text_.append(">\n      <skipped message=\"not probed\"/>\n    </testcase>\n");
        } else {
            text_.append("/>\n");
        }
        out_ << text_;
    }

    // Appends the failure's start tag and the first lines of its text to text_.
    void begin_failure(const Subject& subject)
    {
        const std::string status = subject.status ? status_text(*subject.status) : std::string();
        text_.append("      <failure message=\"");
        // The issue's message goes before the status. Without an issue, a status of 404 gives the
        // message "status 404".
        if (subject.issue) append_xml_attribute(text_, subject.issue->message);
        else append_xml_attribute(text_, "status " + status);
        text_.append("\" type=\"").append(subject.issue ? "issue" : "status").append("\">");
        append_xml_content(text_, subject.url);
        text_.append("\nStatus: ");
        append_xml_content(text_, status);
        if (subject.issue) {
            text_.append("\nIssue: ");
            append_xml_content(text_, subject.issue->message);
        }
        text_.append("\n");
    }

    // Does nothing when no case is open, so it can be called before any new case and after the
    // last row.
    void close_found_on_case()
    {
        if (open_ == kNone) return;
        out_ << "</failure>\n    </testcase>\n";
        open_ = kNone;
    }

    // One row of "Found on": cases are written up to its URL's, whose failure takes the page.
    void found_on(std::span<const SheetCell> cells)
    {
        // The first cell is the broken URL and the third the page it was found on. Rows of one URL
        // must stand together, and the URLs must come in the order of the subjects, because the
        // cursor never goes back.
        if (cells.size() < 3 || !std::holds_alternative<std::string_view>(cells[0])) return;
        const std::string_view target = std::get<std::string_view>(cells[0]);
        if (open_ != kNone && subject_url(open_) == target) {
            write_page(cells[2]);
            return;
        }
        // The case of this URL is already written and has no failure to take pages, so its further
        // rows are dropped.
        if (passed_ != kNone && subject_url(passed_) == target) return;
        close_found_on_case();
        // For the subjects a, b and c and a first row for b, this writes the whole case of a and
        // stops at b. If b fails, it is opened below and stays open for its pages; c waits for a
        // later row or for the loop in write_subjects().
        while (next_ < subject_count() && subject_url(next_) != target) {
            enter(next_);
            write_case(take_subject(next_++));
        }
        // A row that follows no case (the sheet out of order) is left out.
        if (next_ == subject_count()) return;
        enter(next_);
        const Subject subject = take_subject(next_);
        if (subject.failing()) {
            open_case(subject);
            text_.append(">\n");
            begin_failure(subject);
            text_.append("Found on:\n");
            // Must go out before write_page(), which clears text_. The failure element stays open
            // in the output, so pages can be added row by row without being collected first.
            out_ << text_;
            open_ = next_;
            write_page(cells[2]);
        } else {
            write_case(subject);
            passed_ = next_;
        }
        // The subject was taken above, so the cursor moves past it even while its case is still
        // open; open_ remembers which one that is.
        ++next_;
    }

    void write_page(const SheetCell& page)
    {
        text_.clear();
        append_xml_content(text_, cell_text(page));
        text_ += '\n';
        out_ << text_;
    }

    void write_subjects()
    {
        open_suite(kUrlSuite, url_counts_, true);
        for (const OptionalSheet& sheet : findings_.optional_sheets)
            if (sheet.rows == SheetRows::found_on)
                sheet.write_rows(findings_, [this](std::span<const SheetCell> cells) { found_on(cells); });
        close_found_on_case();
        // Writes the subjects that no row reached. Without a found-on sheet, these are all of
        // them.
        for (; next_ < subject_count(); ++next_) {
            enter(next_);
            write_case(take_subject(next_));
        }
        // Needed when the links were checked but there are none: the loop then never reaches the
        // External suite, and this call opens it empty. Otherwise it changes nothing. The end tag
        // below closes whichever suite is open.
        enter(findings_.results.size());
        out_ << "  </testsuite>\n";
    }

    void write_check_suites()
    {
        std::size_t suite = 0;
        for (const OptionalSheet& sheet : findings_.optional_sheets) {
            if (sheet.rows != SheetRows::checks && sheet.rows != SheetRows::faults) continue;
            // The position moves on only for sheets that pass the condition above, as the counts
            // were stored. at() throws if there are fewer counts than suites.
            open_suite(sheet.name, check_counts_.at(suite++), false);
            sheet.write_rows(findings_, [&](std::span<const SheetCell> cells) {
                if (sheet.rows == SheetRows::faults) write_fault(sheet, cells);
                else write_check(sheet, cells);
            });
            out_ << "  </testsuite>\n";
        }
    }

    // Every row of the sheet Resources is a failure: a case named by the resource.
    void write_resource_suite()
    {
        if (!findings_.resources_checked) return;
        // With no failed resources the suite is still written, with counts of 0, which shows that
        // the check was made.
        const SuiteCounts counts{findings_.resources.size(), findings_.resources.size(), 0};
        open_suite(kResourceSuite, counts, false);
        for (const FailedResource& resource : findings_.resources) {
            const std::string status = status_text(resource.status);
            text_.assign("    <testcase name=\"");
            append_xml_attribute(text_, resource.url);
            text_.append("\" classname=\"").append(kResourceSuite).append("\" time=\"0\">\n      <failure message=\"");
            append_xml_attribute(text_, "status " + status);
            text_.append("\" type=\"status\">");
            append_xml_content(text_, resource.url);
            text_.append("\nStatus: ");
            append_xml_content(text_, status);
            text_.append("\nKind: ").append(resource_kind_text(resource.kind));
            text_.append("\nPage: ");
            append_xml_content(text_, resource.page);
            text_.append("\n</failure>\n    </testcase>\n");
            out_ << text_;
        }
        out_ << "  </testsuite>\n";
    }

    // A row of a sheet of faults: a failing case named after its first cell, its message
    // the sheet's name and the other cells ("Anchors: Fragment intro, Found on http://..."),
    // its text every cell by its column.
    void write_fault(const OptionalSheet& sheet, std::span<const SheetCell> cells)
    {
        text_.assign("    <testcase name=\"");
        append_xml_attribute(text_, cells.empty() ? std::string() : cell_text(cells[0]));
        text_.append("\" classname=\"");
        append_xml_attribute(text_, sheet.name);
        text_.append("\" time=\"0\">\n      <failure message=\"");
        std::string message = sheet.name;
        // Starts at 1 because the first cell is already the name of the case.
        for (std::size_t i = 1; i < cells.size(); ++i) {
            message.append(i == 1 ? ": " : ", ");
            if (i < sheet.columns.size()) message.append(sheet.columns[i]).append(" ");
            message.append(cell_text(cells[i]));
        }
        append_xml_attribute(text_, message);
        text_.append("\" type=\"");
        append_xml_attribute(text_, sheet.name);
        text_.append("\">");
        append_cells_by_column(sheet, cells);
        text_.append("</failure>\n    </testcase>\n");
        out_ << text_;
    }

    // A failure's text: every cell of the row, each by its column's name, a line each.
    void append_cells_by_column(const OptionalSheet& sheet, std::span<const SheetCell> cells)
    {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // A cell beyond the last named column is written without a name.
            if (i < sheet.columns.size()) {
                append_xml_content(text_, sheet.columns[i]);
                text_.append(": ");
            }
            append_xml_content(text_, cell_text(cells[i]));
            text_ += '\n';
        }
    }

    void write_check(const OptionalSheet& sheet, std::span<const SheetCell> cells)
    {
        text_.assign("    <testcase name=\"");
        append_xml_attribute(text_, cells.empty() ? std::string() : cell_text(cells[0]));
        text_.append("\" classname=\"");
        append_xml_attribute(text_, sheet.name);
        text_.append("\" time=\"0\"");
        // These branches follow the same tests as count(), so the skipped and failed cases agree
        // with the numbers in the suite's start tag.
        if (cells.size() < 2) {
            text_.append(">\n      <skipped message=\"no status\"/>\n    </testcase>\n");
        } else if (check_failing(cells[1])) {
            text_.append(">\n      <failure message=\"");
            append_xml_attribute(text_, "status " + cell_text(cells[1]));
            text_.append("\" type=\"status\">");
            append_cells_by_column(sheet, cells);
            text_.append("</failure>\n    </testcase>\n");
        } else {
            text_.append("/>\n");
        }
        out_ << text_;
    }

    const ScanFindings& findings_;
    const ReportHeader& header_;
    std::ostream& out_;
    std::string text_;  // reused for every element
    std::string duration_;
    std::string timestamp_;
    SuiteCounts url_counts_;
    SuiteCounts external_counts_;
    // One entry for each sheet of checks or faults, in the order of the sheets.
    std::vector<SuiteCounts> check_counts_;
    bool external_open_ = false;
    std::size_t next_ = 0;        // the next subject to write
    std::size_t next_issue_ = 0;  // the issue of the next URL that has one
    std::size_t open_ = kNone;    // the subject whose failure takes the Found on pages
    std::size_t passed_ = kNone;  // a subject with Found on rows that did not fail
};

// Takes any value but a list: for a list the last line would throw std::bad_variant_access. A
// double keeps six significant digits, so 0.25 gives "0.25" and 1234567.0 gives "1.23457e+06".
std::string option_text(const ReportOption::Value& value)
{
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
    if (const long long* number = std::get_if<long long>(&value)) return std::to_string(*number);
    if (const double* number = std::get_if<double>(&value)) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", *number);
        return text;
    }
    return std::get<std::string>(value);
}

}  // namespace

void write_junit_report(const ScanFindings& findings, const ReportHeader& header, std::ostream& out)
{
    JunitWriter(findings, header, out).write();
}

void write_junit_report(const ScanFindings& findings, const ReportHeader& header, const std::filesystem::path& path)
{
    // finish() is reached only when the whole document was written without an exception.
    ReportStream stream(path);
    write_junit_report(findings, header, stream.out());
    stream.finish();
}

}  // namespace pelmox
