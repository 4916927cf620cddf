#include "probe/text_fetch.h"

#include <algorithm>

#include "probe/curl_handle.h"
#include "probe/http_transfer.h"

namespace pelmox {
namespace {

// The body kept by fetch_text, up to its limit.
struct BodyKeeper {
    std::string body;
    std::size_t limit = 0;
    bool full = false;
};

std::size_t keep_body(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto* keeper = static_cast<BodyKeeper*>(user);
    const std::size_t bytes = size * count;
    const std::size_t room = keeper->limit - keeper->body.size();
    try {
        keeper->body.append(data, std::min(bytes, room));
    } catch (...) {
        return CURL_WRITEFUNC_ERROR;
    }
    if (bytes < room) return bytes;
    keeper->full = true;
    return CURL_WRITEFUNC_ERROR;
}

}  // namespace

std::optional<FetchedText> fetch_text(std::string_view url, const ProbeLimits& limits,
                                      std::string_view user_agent, std::size_t max_bytes) noexcept
{
    try {
        if (!can_send(url)) return std::nullopt;
        const curl::Easy easy = curl::make_easy();
        CURL* handle = easy.get();
        BodyKeeper keeper{{}, max_bytes, false};

        set_common_options(handle, url, limits, user_agent);
        set_option(handle, CURLOPT_WRITEFUNCTION, &keep_body);
        set_option(handle, CURLOPT_WRITEDATA, &keeper);

        const CURLcode result = perform_within_stall(handle, limits.stall);
        const std::optional<int> code = response_code(handle);
        if (result == CURLE_TOO_MANY_REDIRECTS && code) return FetchedText{*code, {}};
        if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && keeper.full)) return std::nullopt;
        if (!code) return std::nullopt;
        return FetchedText{*code, std::move(keeper.body)};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace pelmox
