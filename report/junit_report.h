#pragma once
// The report as JUnit XML, the test results that CI systems show and count:
//
//   <testsuites name="pelmox-scan" tests failures errors time>
//     <testsuite name="URLs">      a test case per visited URL; the scan's start URL,
//                                  program and options as its properties
//     <testsuite name="External">  only when the external links were checked: a test
//                                  case per external link, skipped when it was not probed
//     <testsuite name=...>         each optional sheet of checks (SheetRows::checks): a
//                                  test case per row
//     <testsuite name="Resources"> only when the subresources were checked: a failing
//                                  test case per failed resource of a page
// Each case is named by the URL it checked, its class by its suite. A broken one (a
// status of ERR or 400 and above, or an issue) has a failure: its message the status or
// the issue, its text the URL, its status, its issue and, when the findings have a sheet
// of where broken URLs were found (SheetRows::found_on), every page that links to it.
// Timestamps are the machine's local time without a zone, as Ant's JUnit files have them.

#include <filesystem>
#include <ostream>

#include "report/report_error.h"
#include "report/report_header.h"
#include "types/scan_types.h"

namespace pelmox {

// Writes the document to `path`, replacing a file there only once the new one is
// complete; "-" writes it to the standard output. Cases are written as they are read
// from the findings, so the findings are never copied. Throws ReportError, or what an
// optional sheet's rows throw.
void write_junit_report(const ScanFindings& findings, const ReportHeader& header, const std::filesystem::path& path);

// The same document into `out`; the caller checks the stream.
void write_junit_report(const ScanFindings& findings, const ReportHeader& header, std::ostream& out);

}  // namespace pelmox
