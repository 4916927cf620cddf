#pragma once
// The sheets of the checks that options add, after "Skipped" and before "Summary":
// "Anchors" (--check-anchors) and "Soft 404s" (--detect-soft-404), with what they found
// read from the scan's journal.
//
//   Anchors:   A the page linked, B the fragment (without '#'), C the page the link is on
//   Soft 404s: A the page, B why it is the site's not-found page

#include <vector>

#include "types/scan_types.h"

namespace pelmox {

class ScanJournal;

inline constexpr const char* kAnchorsSheet = "Anchors";
inline constexpr const char* kSoft404Sheet = "Soft 404s";
// The issue of a page found to be a soft 404.
inline constexpr const char* kSoft404Issue = "soft 404: the page is the site's not-found page";
// What "Found on" gives as the status of a broken anchor.
inline constexpr const char* kMissingAnchorStatus = "missing anchor";

// The links' fragments that the journal keeps as not holding, the broken ones in the
// order of the sheet URLs of `findings` (the pages linked) and, for one page linked, of
// the pages the links are on. Throws JournalError.
[[nodiscard]] AnchorFindings read_anchor_findings(ScanJournal& journal, const ScanFindings& findings);

// The soft 404s the journal keeps, in visiting order. Throws JournalError.
[[nodiscard]] std::vector<Soft404> read_soft_404s(ScanJournal& journal);

// The sheets, written from the findings they are given (their `anchors` and `soft_404s`).
[[nodiscard]] OptionalSheet anchors_sheet();
[[nodiscard]] OptionalSheet soft_404_sheet();

}  // namespace pelmox
