#include "probe/probe_attempt.h"

#include <cstddef>

#include "probe/curl_handle.h"
#include "probe/http_transfer.h"

namespace pelmox {
namespace {

// What the write callback learns: whether the final response's body has begun.
struct BodyWatch {
    bool started = false;
};

// The first byte of a body can only belong to the final response (libcurl skips
// the bodies of redirects it follows), so its status is known by then: stop here
// rather than download the rest.
std::size_t stop_at_body(char*, std::size_t size, std::size_t count, void* user) noexcept
{
    if (size * count == 0) return 0;
    static_cast<BodyWatch*>(user)->started = true;
    return CURL_WRITEFUNC_ERROR;
}

}  // namespace

std::optional<ProbeAnswer> attempt_answer(std::string_view url, ProbeMethod method,
                                          const ProbeLimits& limits, std::string_view user_agent)
{
    if (!can_send(url)) return std::nullopt;

    // A handle of its own, so no connection, cookie or header outlives this request.
    const curl::Easy easy = curl::make_easy();
    CURL* handle = easy.get();
    BodyWatch body;

    set_common_options(handle, url, limits, user_agent);
    set_option(handle, CURLOPT_WRITEFUNCTION, &stop_at_body);
    set_option(handle, CURLOPT_WRITEDATA, &body);
    if (method == ProbeMethod::head) set_option(handle, CURLOPT_NOBODY, 1L);

    const CURLcode result = perform_within_stall(handle, limits.stall);
    // Our own stop at the body is an answered request, not a failure.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && body.started)) return std::nullopt;

    const std::optional<int> code = response_code(handle);
    if (!code) return std::nullopt;
    ProbeAnswer answer{*code, std::nullopt};
    // The last response's own header: redirects before it may have had one too.
    curl_header* header = nullptr;
    if (curl_easy_header(handle, "Retry-After", 0, CURLH_HEADER, -1, &header) == CURLHE_OK)
        answer.retry_after = header->value;
    return answer;
}

std::optional<int> attempt_status(std::string_view url, ProbeMethod method,
                                  const ProbeLimits& limits)
{
    const std::optional<ProbeAnswer> answer = attempt_answer(url, method, limits, {});
    if (!answer) return std::nullopt;
    return answer->status;
}

}  // namespace pelmox
