#pragma once
// The sheet "Found on": for every URL of the URLs sheet that is broken (a status of ERR
// or 400 and above, or an issue), then every checked external link that is, then every
// failed resource of a page (--check-resources), one row per page that links to it or
// requested it. Column A the URL, B its status as in URLs, External or Resources, C the
// page. Rows in the URLs sheet's order, then the External sheet's, then each resource's
// in the order first met and, for one URL, its pages in visiting order; each pair once.
// With the links' fragments checked, the broken anchors follow, "page#fragment" with the
// status "missing anchor", in the order of the sheet "Anchors". The links are those the loop saw,
// resolved and normalised, as the journal keeps them.

#include "types/scan_types.h"

namespace pelmox {

class ScanJournal;

inline constexpr const char* kFoundOnSheet = "Found on";

// Reads every visit's links from `journal`, whose visits are those of `findings`' result
// rows, in order. The sheet keeps only row numbers, and writes the texts from the
// findings it is given. Throws JournalError.
[[nodiscard]] OptionalSheet found_on_sheet(ScanJournal& journal, const ScanFindings& findings);

}  // namespace pelmox
