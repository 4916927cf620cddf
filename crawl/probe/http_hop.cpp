#include "probe/http_hop.h"

#include <algorithm>
#include <exception>

#include "probe/http_transfer.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

// What the write callback needs: the transfer's handle, whether a body began, and
// where a final response's body goes.
struct BodyWatch {
    CURL* handle = nullptr;
    KeptBody* keep = nullptr;
    bool started = false;
};

bool is_redirect_code(long code) { return code >= 300 && code < 400; }

// The first byte of a body belongs to the response whose status is known by then: a
// redirect's, or one whose body is not wanted, ends the transfer there rather than
// download the rest.
std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) noexcept
{
    auto* watch = static_cast<BodyWatch*>(user);
    const std::size_t bytes = size * count;
    if (bytes == 0) return 0;
    watch->started = true;
    long code = 0;
    (void)curl_easy_getinfo(watch->handle, CURLINFO_RESPONSE_CODE, &code);
    KeptBody* keep = watch->keep;
    if (keep == nullptr || is_redirect_code(code)) return CURL_WRITEFUNC_ERROR;
    const std::size_t room = keep->limit - keep->text.size();
    try {
        keep->text.append(data, std::min(bytes, room));
    } catch (...) {
        return CURL_WRITEFUNC_ERROR;
    }
    if (bytes < room) return bytes;
    keep->full = true;
    return CURL_WRITEFUNC_ERROR;
}

std::optional<std::string> header_of(CURL* handle, const char* name)
{
    curl_header* header = nullptr;
    // The last request's header: one handle may have carried earlier hops.
    if (curl_easy_header(handle, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
    return std::string(header->value);
}

bool is_blank(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

}  // namespace

std::optional<std::string> redirect_target(std::string_view url, std::string_view location)
{
    if (is_blank(location)) return std::nullopt;
    try {
        std::string target = resolve_link(url, location);
        if (const std::size_t hash = target.find('#'); hash != std::string::npos) target.erase(hash);
        return target;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<HopAnswer> send_hop(CURL* handle, const HopRequest& request, const ProbeLimits& limits)
{
    if (request.budget <= std::chrono::milliseconds::zero()) return std::nullopt;
    BodyWatch watch{handle, request.keep, false};
    if (request.keep) {
        request.keep->text.clear();
        request.keep->full = false;
    }
    // libcurl keeps a copy of the URL.
    set_option(handle, CURLOPT_URL, std::string(request.url).c_str());
    set_option(handle, CURLOPT_NOBODY, request.method == ProbeMethod::head ? 1L : 0L);
    if (request.method == ProbeMethod::get) set_option(handle, CURLOPT_HTTPGET, 1L);
    set_option(handle, CURLOPT_HTTPHEADER, request.headers);
    set_option(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.budget.count()));
    set_option(handle, CURLOPT_WRITEFUNCTION, &take_body);
    set_option(handle, CURLOPT_WRITEDATA, &watch);

    const CURLcode result = perform_within_stall(handle, limits.stall);
    // Our own stop at the body is an answered request, not a failure.
    if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && watch.started)) return std::nullopt;
    const std::optional<int> code = response_code(handle);
    if (!code) return std::nullopt;

    HopAnswer answer;
    answer.status = *code;
    answer.retry_after = header_of(handle, "Retry-After");
    if (is_redirect_code(*code)) {
        if (const std::optional<std::string> location = header_of(handle, "Location"); location && !is_blank(*location)) {
            answer.redirect = true;
            answer.next_url = redirect_target(request.url, *location);
        }
    }
    return answer;
}

}  // namespace pelmox
