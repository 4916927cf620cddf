#pragma once
// The page read of the browser session: one Execute Script of kReadDocumentScript, its
// answer checked, and a packed source unpacked.

#include <string>
#include <string_view>

#include "navigation_check.h"

namespace pelmox {

class WebDriverClient;

// Runs the read. When the document goes away while its source is being packed (the page
// navigated itself), the driver runs the script again on the document then on show,
// which carries no mark. Throws WebDriverError, also for an answer of the wrong shape or
// a source that does not unpack.
[[nodiscard]] DocumentRead read_document(WebDriverClient& client);

// The text of a packed source: base64 of the zlib format. Throws WebDriverError.
[[nodiscard]] std::string unpack_source(std::string_view base64);

}  // namespace pelmox
