#pragma once
// The checks of a scan's options as a whole, before anything starts.

#include <filesystem>

#include "types/scan_options.h"

namespace pelmox {

// Throws OptionsError for the first value that cannot be used, so that a scan never
// starts with it: both front ends refuse the same values with the same message.
void check_scan_options(const ScanOptions& options);

// The path by which two spellings of one file compare equal: its folder made absolute
// with every link in it resolved, then its name as given. The file itself need not
// exist (a new journal or report does not yet); a link in its place is not followed,
// since a rename replaces the link, not what it points to.
[[nodiscard]] std::filesystem::path file_identity(const std::filesystem::path& path);

// Throws OptionsError when the report file at `report`, given with `report_flag` (null:
// named by the clock), is
// one of the files of the journal at `journal` (given with `journal_flag`): the
// report's rename would replace it. Either path empty: nothing to compare.
void check_report_apart_from_journal(const std::filesystem::path& report, const char* report_flag,
                                     const std::filesystem::path& journal, const char* journal_flag);

}  // namespace pelmox
