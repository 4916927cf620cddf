#pragma once
// The page read of the browser session: one command, its answer checked, and a packed
// source unpacked.

#include <string>
#include <string_view>

#include "browser/navigation_check.h"

namespace pelmox {

class WebDriverClient;

// How the read reaches the page. chromedriver's Runtime.evaluate costs the driver and
// the browser what Get Page Source costs; Execute Script costs them about 5 ms more a
// page, whatever the script. Only chromedriver offers the former, so a session on a
// remote endpoint reads by Execute Script.
enum class ReadCommand { runtime_evaluate, execute_script };

// Runs the read. By Runtime.evaluate, a source to be packed, or any failure but a dialog
// (which the driver has dismissed, and which must stay the page's failure), is read
// again by Execute Script, so that the answer and every failure are the driver's own for
// that script; a driver without the command switches `command` to Execute Script for
// good. When the document goes away while its source is being packed (the page navigated
// itself), the driver runs the script again on the document then on show, which carries
// no mark. Throws WebDriverError, also for an answer of the wrong shape or a source that
// does not unpack.
[[nodiscard]] DocumentRead read_document(WebDriverClient& client, ReadCommand& command);

// The text of a packed source: base64 of the zlib format. Throws WebDriverError, also
// for a text past the bound on a page's source (base/page_limits.h), of which no more is
// unpacked: the page packs its source with its own built-ins, which it may have replaced.
[[nodiscard]] std::string unpack_source(std::string_view base64);

}  // namespace pelmox
