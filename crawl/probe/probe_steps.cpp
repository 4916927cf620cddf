#include "probe/probe_steps.h"

#include <chrono>
#include <optional>
#include <utility>

#include "probe/curl_handle.h"
#include "probe/http_hop.h"
#include "probe/http_transfer.h"

namespace pelmox {

struct ProbeSteps::Impl {
    using Clock = std::chrono::steady_clock;

    std::string url;
    ProbeLimits limits;
    RequestSettings settings;
    ProbeMethod method = ProbeMethod::head;
    // The attempt under way: its next URL, the redirects it followed, the time its
    // requests took, and its handle, which its hops share (a handle of its own per
    // attempt, so that no connection outlives it).
    std::string hop_url;
    long redirects = 0;
    std::chrono::milliseconds used{0};
    curl::Easy easy;
    std::optional<ProbeReply> reply;

    // The attempt got no response: the GET follows the HEAD, and "ERR" the GET.
    void attempt_failed()
    {
        easy.reset();
        if (method == ProbeMethod::get) {
            reply = ProbeReply{kStatusError, std::nullopt};
            return;
        }
        method = ProbeMethod::get;
        hop_url = url;
        redirects = 0;
        used = std::chrono::milliseconds::zero();
        skip_unsendable();
    }
    // A URL that may not be sent fails its attempt without a request.
    void skip_unsendable()
    {
        if (!can_send(hop_url)) attempt_failed();
    }

    void send()
    {
        if (!easy) {
            easy = curl::make_easy();
            set_handle_options(easy.get(), limits, settings.user_agent);
        }
        curl::HeaderList headers;
        if (settings.site)
            for (const std::string& line : settings.site->header_lines_for(hop_url)) headers.append(line);
        HopRequest request;
        request.url = hop_url;
        request.method = method;
        request.budget = limits.attempt - used;
        request.headers = headers.get();
        const auto begun = Clock::now();
        const std::optional<HopAnswer> answer = send_hop(easy.get(), request, limits);
        used += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begun);
        // libcurl reads the list only while the request runs.
        set_option(easy.get(), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        if (!answer) return attempt_failed();
        if (!answer->redirect) {
            reply = ProbeReply{answer->status, answer->retry_after};
            return;
        }
        if (!answer->next_url || redirects >= limits.max_redirects) return attempt_failed();
        ++redirects;
        hop_url = *answer->next_url;
        skip_unsendable();
    }
};

ProbeSteps::ProbeSteps(std::string url, const ProbeLimits& limits, RequestSettings settings)
    : impl_(std::make_unique<Impl>())
{
    impl_->url = std::move(url);
    impl_->limits = limits;
    impl_->settings = std::move(settings);
    impl_->hop_url = impl_->url;
    impl_->skip_unsendable();
}

ProbeSteps::~ProbeSteps() = default;
ProbeSteps::ProbeSteps(ProbeSteps&&) noexcept = default;
ProbeSteps& ProbeSteps::operator=(ProbeSteps&&) noexcept = default;

bool ProbeSteps::done() const { return impl_->reply.has_value(); }

const std::string& ProbeSteps::next_url() const { return impl_->hop_url; }

void ProbeSteps::send_next() noexcept
{
    if (done()) return;
    try {
        impl_->send();
    } catch (...) {
        // libcurl could not set up the request: as a request that got no response.
        try {
            impl_->attempt_failed();
        } catch (...) {
            impl_->reply = ProbeReply{kStatusError, std::nullopt};
        }
    }
}

StatusValue ProbeSteps::status() const { return impl_->reply ? impl_->reply->status : StatusValue{kStatusError}; }

ProbeReply ProbeSteps::reply() const { return impl_->reply.value_or(ProbeReply{kStatusError, std::nullopt}); }

}  // namespace pelmox
