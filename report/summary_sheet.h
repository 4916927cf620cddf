#pragma once
// The sheet "Summary": the scan's times, its figures, and a chart of its status classes.
//
// Labels in column A, values in column B; rows from 1, each number a number cell:
//   1      Start URL               the URL the scan began with
//   2      Started                 date-time in the machine's local time; empty when not known
//   3      Ended                   likewise
//   4      Duration (seconds)      from Started to Ended; empty unless both are known, in order
//   5      URLs per second         URLs visited in the run / duration; empty without a duration above zero
//   7      Status class | URLs | External links     (C only when external links were checked)
//   8-13   2xx, 3xx, 4xx, 5xx, Other, ERR: the rows of the sheet URLs in each class and, in
//          C, the probed external links in each; Other is a code below 200 or from 600 up
//   15-19  URLs, Issues, Files, Skipped URLs, External links: the rows of those sheets
//   20     Broken external links   ERR, or 400 and above; only when external links were checked
//   21     Broken anchors          links whose fragment names nothing; only with the fragments checked
//   22     Anchors not checked     links whose fragment or page linked could not be checked; likewise
//   23     Broken resources        a page's subresources that failed; only with the resources checked
//   24     Mixed content           an https page's requests over http; likewise
//   25     Soft 404s               pages that are the site's not-found page; only when looked for
// A row whose option was not given is left empty, as are the rows between it and the last
// one given. A column chart of rows 8-13 ("Status classes", one series per column of counts) stands
// beside the table, its top left corner in E7. The rows are fixed, whatever the options,
// so that a formula that reads a figure works on every summary.

namespace pelmox {

class XlsxWorkbook;
struct ScanFindings;
struct ScanSummary;

// Adds the sheet "Summary" after the existing ones. Throws ReportError.
void write_summary_sheet(XlsxWorkbook& book, const ScanFindings& findings, const ScanSummary& summary);

}  // namespace pelmox
