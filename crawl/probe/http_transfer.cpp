#include "probe/http_transfer.h"

#include <stdexcept>
#include <string>

#include "probe/curl_handle.h"
#include "probe/trust_anchors.h"
#include "url/url_split.h"

namespace pelmox {
namespace {

void check(CURLMcode code)
{
    if (code != CURLM_OK) throw std::runtime_error(curl_multi_strerror(code));
}

}  // namespace

// libcurl's own low-speed check cannot serve, since it counts body bytes only and would
// drop a server whose headers come slowly.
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

void set_handle_options(CURL* handle, const ProbeLimits& limits, std::string_view user_agent)
{
    set_option(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    set_option(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // The program has more than one thread: libcurl must not use signals for time-outs.
    set_option(handle, CURLOPT_NOSIGNAL, 1L);
    set_option(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
    // libcurl keeps a copy of the text.
    if (!user_agent.empty()) set_option(handle, CURLOPT_USERAGENT, std::string(user_agent).c_str());
    set_trust_anchors(handle);
}

bool can_send(std::string_view url)
{
    return has_web_scheme(url) && url.find('\0') == std::string_view::npos;
}

std::optional<int> response_code(CURL* handle)
{
    long code = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code <= 0) return std::nullopt;
    return static_cast<int>(code);
}

}  // namespace pelmox
