/*
 * Downloads a text with GET, following redirects in a loop over one handle, one body buffer and
 * one time budget. Each hop gets its own header lines, chosen for its URL. A final response of
 * whatever status is returned with its text, cut at max_bytes; a failure gives nothing.
 */
#include "probe/text_fetch.h"

#include <chrono>

#include "probe/curl_handle.h"
#include "probe/http_hop.h"
#include "probe/http_transfer.h"

namespace pelmox {

std::optional<FetchedText> fetch_text(std::string_view start_url, const ProbeLimits& limits,
                                      const RequestSettings& settings, std::size_t max_bytes) noexcept
{
    using Clock = std::chrono::steady_clock;
    try {
        const curl::Easy easy = curl::make_easy();
        CURL* handle = easy.get();
        set_handle_options(handle, limits, settings.user_agent);
        KeptBody body{{}, max_bytes, false};
        std::string url(start_url);
        std::chrono::milliseconds used{0};
        for (long redirects = 0;; ++redirects) {
            // Checked on each hop, since a redirect may lead to a scheme other than http(s).
            if (!can_send(url)) return std::nullopt;
            curl::HeaderList headers;
            if (settings.site)
                for (const std::string& line : settings.site->header_lines_for(url)) headers.append(line);
            HopRequest request;
            request.url = url;
            request.method = ProbeMethod::get;
            // After hops of 12 s and 18 s, a 30 s attempt has nothing left, and send_hop then
            // returns without sending.
            request.budget = limits.attempt - used;
            request.headers = headers.get();
            request.keep = &body;
            const auto begun = Clock::now();
            const std::optional<HopAnswer> answer = send_hop(handle, request, limits);
            used += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
            // The list is freed when this pass ends, so the reused handle must not keep its
            // pointer.
            set_option(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
            if (!answer) return std::nullopt;
            if (!answer->redirect) return FetchedText{answer->status, std::move(body.text)};
            // One redirect too many still reports its 3xx status, with empty text.
            if (redirects >= limits.max_redirects) return FetchedText{answer->status, {}};
            if (!answer->next_url) return std::nullopt;
            url = *answer->next_url;
        }
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<FetchedText> fetch_text(std::string_view url, const ProbeLimits& limits, std::string_view user_agent,
                                      std::size_t max_bytes) noexcept
{
    try {
        return fetch_text(url, limits, RequestSettings{std::string(user_agent), nullptr}, max_bytes);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace pelmox
