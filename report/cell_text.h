#pragma once
// How a text goes into a workbook cell so that a reader gets it back.

#include <cstddef>
#include <string>
#include <string_view>

namespace pelmox {

// The most a spreadsheet cell holds, counted in UTF-16 code units as spreadsheet
// programs count it; the writer counts code points, which is never more.
inline constexpr std::size_t kCellTextLimit = 32767;

// Replaces `out` with `raw` made fit for a cell: invalid UTF-8 becomes U+FFFD; what XML
// cannot carry (C0 controls but tab and newline, U+FFFE, U+FFFF) becomes the
// workbook's own "_xHHHH_" escape, and an underscore that a reader would mistake for
// the start of one becomes "_x005F_"; the text is cut at a character boundary so that
// its decoded length stays within kCellTextLimit and its written length within the
// writer's limit.
void encode_cell_text(std::string_view raw, std::string& out);

[[nodiscard]] std::string encode_cell_text(std::string_view raw);

}  // namespace pelmox
