#include "status_probe.h"
#include "status_probe_parts.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "curl_handle.h"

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

template <typename Value>
void set_option(CURL* handle, CURLoption option, Value value)
{
    const CURLcode code = curl_easy_setopt(handle, option, value);
    if (code != CURLE_OK) throw std::runtime_error(curl_easy_strerror(code));
}

void check(CURLMcode code)
{
    if (code != CURLM_OK) throw std::runtime_error(curl_multi_strerror(code));
}

// Runs the transfer to its end, or ends it once its sockets have been quiet for `stall`:
// no byte received (nor sent) in that time. libcurl's own low-speed check cannot serve,
// since it counts body bytes only and would drop a server whose headers come slowly.
CURLcode perform_within_stall(CURL* easy, std::chrono::milliseconds stall)
{
    using Clock = std::chrono::steady_clock;
    const curl::Multi multi = curl::make_multi();
    const curl::MultiMember member(multi.get(), easy);
    auto last_activity = Clock::now();
    for (;;) {
        int running = 0;
        check(curl_multi_perform(multi.get(), &running));
        if (running == 0) break;
        const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_activity);
        if (quiet >= stall) return CURLE_OPERATION_TIMEDOUT;
        // Returns early for libcurl's own timers (connect and attempt limits).
        int ready = 0;
        check(curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>((stall - quiet).count()), &ready));
        if (ready > 0) last_activity = Clock::now();
    }
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
    return CURLE_FAILED_INIT;  // not reached: a transfer that stopped running is done
}

}  // namespace

bool has_web_scheme(std::string_view url) noexcept
{
    const auto starts_with = [url](std::string_view prefix) {
        if (url.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = url[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts_with("http://") || starts_with("https://");
}

namespace {

// The options every request of the probe shares: the URL, the schemes, redirects, the
// time limits and the user agent.
void set_common_options(CURL* handle, std::string_view url, const ProbeLimits& limits,
                        std::string_view user_agent)
{
    // libcurl keeps copies of the texts it is given.
    set_option(handle, CURLOPT_URL, std::string(url).c_str());
    set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set_option(handle, CURLOPT_FOLLOWLOCATION, 1L);
    set_option(handle, CURLOPT_MAXREDIRS, limits.max_redirects);
    // The program has more than one thread: libcurl must not use signals for time-outs.
    set_option(handle, CURLOPT_NOSIGNAL, 1L);
    set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    set_option(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.attempt.count()));
    if (!user_agent.empty()) set_option(handle, CURLOPT_USERAGENT, std::string(user_agent).c_str());
}

// libcurl reads a URL up to its first NUL: such a text is not the URL asked for.
[[nodiscard]] bool can_send(std::string_view url)
{
    return has_web_scheme(url) && url.find('\0') == std::string_view::npos;
}

[[nodiscard]] std::optional<int> response_code(CURL* handle)
{
    long code = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code <= 0) return std::nullopt;
    return static_cast<int>(code);
}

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

ProbeReply probe_reply_within(std::string_view url, const ProbeLimits& limits,
                              std::string_view user_agent) noexcept
{
    // Either attempt's failure, thrown or returned, only means "no response".
    const auto attempt = [&](ProbeMethod method) noexcept -> std::optional<ProbeAnswer> {
        try {
            return attempt_answer(url, method, limits, user_agent);
        } catch (...) {
            return std::nullopt;
        }
    };
    std::optional<ProbeAnswer> answer = attempt(ProbeMethod::head);
    if (!answer) answer = attempt(ProbeMethod::get);
    if (!answer) return {kStatusError, std::nullopt};
    return {answer->status, std::move(answer->retry_after)};
}

StatusValue probe_status_within(std::string_view url, const ProbeLimits& limits) noexcept
{
    return probe_reply_within(url, limits, {}).status;
}

StatusValue probe_status(std::string_view url) noexcept
{
    return probe_status_within(url, ProbeLimits{});
}

ProbeReply probe_reply(std::string_view url, std::string_view user_agent) noexcept
{
    return probe_reply_within(url, ProbeLimits{}, user_agent);
}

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
