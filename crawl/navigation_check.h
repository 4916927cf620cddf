#pragma once
// What the browser shows after a navigation, and what that means for the page: the
// browser's own error page is a failure of the page, and a document that was already
// shown before the navigation (the address became a download or a 204) is not the
// page's source.

#include <optional>
#include <string>

namespace pelmox {

// Marks the current document and reports whether it was marked already, its URL and,
// on the browser's error page, the error code shown there. A new document never
// carries the mark, so a marked one is the document from before the navigation.
inline constexpr const char* kDocumentCheckScript = R"(
const seen = window.__pelmoxSeen === true;
window.__pelmoxSeen = true;
let code = '';
if (document.URL.startsWith('chrome-error://')) {
  const element = document.querySelector('.error-code');
  code = element ? element.textContent.trim() : '';
}
return [seen, document.URL, code];)";

struct DocumentCheck {
    bool seen_before = false;  // the document carries the mark set after an earlier navigation
    std::string url;           // the document's own URL (chrome-error://... on the error page)
    std::string error_code;    // the error page's code text, e.g. "ERR_EMPTY_RESPONSE"
};

[[nodiscard]] inline bool is_browser_error_page(const DocumentCheck& check)
{
    return check.url.rfind("chrome-error://", 0) == 0;
}

// The failure text of the navigation, in the driver's own form for a failed load
// ("unknown error: net::ERR_..."); nothing when the navigation did not fail. An error
// page for an HTTP status with an empty body ("HTTP ERROR 404") is no failure: the
// server answered.
[[nodiscard]] inline std::optional<std::string> navigation_failure(const DocumentCheck& check)
{
    if (check.seen_before || !is_browser_error_page(check)) return std::nullopt;
    if (check.error_code.rfind("ERR_", 0) == 0) return "unknown error: net::" + check.error_code;
    if (check.error_code.rfind("HTTP ERROR", 0) == 0) return std::nullopt;
    return "unknown error: the browser showed its error page (" + check.error_code + ")";
}

// Whether the current document's source is the navigated page's own.
[[nodiscard]] inline bool has_own_source(const DocumentCheck& check)
{
    return !check.seen_before && !is_browser_error_page(check);
}

}  // namespace pelmox
