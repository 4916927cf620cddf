#pragma once
// What the browser shows after a navigation, and what that means for the page: the
// browser's own error page is a failure of the page, and a document that was already
// shown before the navigation (the address became a download or a 204) is not the
// page's source.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pelmox {

// Keeps a document that has been read (or given up on) from moving on by itself: a
// script, a refresh or a form of its own that navigated a moment later could otherwise
// commit its next document in place of the one the scan's next Navigate To asks for,
// which would then be read as that page's. The navigations a document begins are
// cancelled, and its history cannot be traversed (a traversal cannot be cancelled); the
// scan's own Navigate To, begun by the browser, is neither. Where the browser lacks one
// of these, the rest still holds.
inline constexpr std::string_view kGuardDocument = R"(
try { navigation.addEventListener('navigate', event => { if (event.cancelable) event.preventDefault(); }); } catch (e) {}
for (const name of ['back', 'forward', 'go']) try { history[name] = () => {}; } catch (e) {}
for (const name of ['back', 'forward', 'traverseTo', 'reload']) try { navigation[name] = () => {}; } catch (e) {}
)";

// Marks the current document as one the scan has seen, and guards it.
inline const std::string kMarkDocumentScript = "window.__pelmoxSeen = true;" + std::string(kGuardDocument);

// The read's first part, shared by both forms below: it reports whether the current
// document carries the mark, its URL, the error code shown on the browser's error page,
// and otherwise serialises its source as the driver's Get Page Source does. A new
// document never carries the mark, so a marked one is the document from before the
// navigation. The mark is set only once nothing can fail any more: a read that fails
// leaves the document as unread as it found it. Once read, the document is guarded.
inline const std::string kReadDocumentCheck = R"(
const url = document.URL;
if (window.__pelmoxSeen === true) return [true, url, '', ''];
if (url.startsWith('chrome-error://')) {
  const element = document.querySelector('.error-code');
  const code = element ? element.textContent.trim() : '';
  window.__pelmoxSeen = true;)" + std::string(kGuardDocument) + R"(
  return [false, url, code, ''];
}
const root = document.documentElement;
const source = root ? root.outerHTML : '';
)";

// The source length, in UTF-16 units, from which the read packs it.
inline constexpr std::size_t kPackedSourceChars = 65536;

// Reads the page by Execute Script, in one command: [seen, url, error code, source].
//
// A large source travels packed: the driver and the browser spend far more on passing a
// long text through their JSON than on anything else in the read (about 0.3 us a byte,
// 100 ms for a 350 KB page), so from kPackedSourceChars on the text is compressed in the
// browser (zlib format, then base64) and comes as a fifth element in place of the fourth.
// The check and the serialisation stay in the same task; only the packing waits, and any
// failure of it (an old browser, a page that replaced the built-ins) sends the plain text.
// The guard comes once the packing is done: a document that moves on meanwhile is left
// to go, and the driver runs the script again on the next.
inline const std::string kReadDocumentScript = kReadDocumentCheck + R"(window.__pelmoxSeen = true;
if (source.length < )" + std::to_string(kPackedSourceChars) + R"() {)" + std::string(kGuardDocument) + R"(
  return [false, url, '', source];
}
return (async () => {
  let answer;
  try {
    const packed = new Response(new Blob([source]).stream().pipeThrough(new CompressionStream('deflate')));
    const bytes = new Uint8Array(await packed.arrayBuffer());
    if (bytes.toBase64) {
      answer = [false, url, '', '', bytes.toBase64()];
    } else {
      let text = '';
      for (let i = 0; i < bytes.length; i += 32768) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
      answer = [false, url, '', '', btoa(text)];
    }
  } catch (e) {
    answer = [false, url, '', source];
  })" + std::string(kGuardDocument) + R"(
  return answer;
})();)";

// The same read as one synchronous expression, for the driver's Runtime.evaluate, which
// costs the driver and the browser less than Execute Script does. It gives the same
// answer, except that a source long enough to be packed is left to the script above:
// the answer is then null, and the document is left unmarked.
inline const std::string kQuickReadExpression = "(() => {" + kReadDocumentCheck +
                                                "if (source.length >= " + std::to_string(kPackedSourceChars) +
                                                R"() return null;
window.__pelmoxSeen = true;)" + std::string(kGuardDocument) + R"(
return [false, url, '', source];
})())";

struct DocumentRead {
    bool seen_before = false;  // the document carries the mark set by an earlier read
    std::string url;           // the document's own URL (chrome-error://... on the error page)
    std::string error_code;    // the error page's code text, e.g. "ERR_EMPTY_RESPONSE"
    std::string source;        // the serialised document; empty unless it is the page's own
};

[[nodiscard]] inline bool is_browser_error_page(const DocumentRead& read)
{
    return read.url.rfind("chrome-error://", 0) == 0;
}

// The failure text of the navigation, in the driver's own form for a failed load
// ("unknown error: net::ERR_..."); nothing when the navigation did not fail. An error
// page for an HTTP status with an empty body ("HTTP ERROR 404") is no failure: the
// server answered. A headless browser met by a Basic challenge cannot ask for a
// password and shows its error page blank, with no code to quote.
[[nodiscard]] inline std::optional<std::string> navigation_failure(const DocumentRead& read)
{
    if (read.seen_before || !is_browser_error_page(read)) return std::nullopt;
    if (read.error_code.rfind("ERR_", 0) == 0) return "unknown error: net::" + read.error_code;
    if (read.error_code.rfind("HTTP ERROR", 0) == 0) return std::nullopt;
    if (read.error_code.empty()) return "unknown error: the browser showed its error page without an error code";
    return "unknown error: the browser showed its error page (" + read.error_code + ")";
}

}  // namespace pelmox
