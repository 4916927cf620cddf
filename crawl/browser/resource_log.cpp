#include "browser/resource_log.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace pelmox {
namespace {

using Json = nlohmann::json;

enum class Event { request, response, failure, other };

// The event's method, read from its text before anything is parsed: most of a page's
// events (data received, extra information) are of no interest, and parsing is most of
// what a read of the log costs.
[[nodiscard]] Event event_of(std::string_view message)
{
    constexpr std::string_view key = "\"method\":\"";
    const std::size_t at = message.find(key);
    if (at == std::string_view::npos) return Event::other;
    const std::string_view method = message.substr(at + key.size());
    if (method.starts_with("Network.requestWillBeSent\"")) return Event::request;
    if (method.starts_with("Network.responseReceived\"")) return Event::response;
    if (method.starts_with("Network.loadingFailed\"")) return Event::failure;
    return Event::other;
}

[[nodiscard]] std::string text_member(const Json& object, const char* key)
{
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// The member `key` of `object`, read where it is (Json::value() would copy a request's
// or an answer's headers and timings, most of an event, for one of its fields); a null
// when there is none.
[[nodiscard]] const Json& member(const Json& object, const char* key)
{
    static const Json none;
    if (!object.is_object()) return none;
    const auto found = object.find(key);
    return found != object.end() ? *found : none;
}

[[nodiscard]] ResourceKind kind_of(std::string_view type)
{
    if (type == "Image") return ResourceKind::image;
    if (type == "Script") return ResourceKind::script;
    if (type == "Stylesheet") return ResourceKind::stylesheet;
    if (type == "Font") return ResourceKind::font;
    if (type == "Document") return ResourceKind::frame;
    if (type == "Fetch" || type == "XHR") return ResourceKind::fetch;
    return ResourceKind::other;
}

[[nodiscard]] bool is_http(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// One request of the page, as its events tell it so far.
struct Request {
    std::string url;  // as first requested
    ResourceKind kind = ResourceKind::other;
    bool mixed = false;
    std::optional<int> status{};  // of its final response
    bool failed = false;
    bool canceled = false;
    std::string error_text{};
    std::string blocked_reason{};
};

// The request's verdict; none when it did not fail (or is pending).
[[nodiscard]] std::optional<StatusValue> verdict(const Request& request)
{
    std::string failure;
    if (request.status && *request.status >= 400) failure = std::to_string(*request.status);
    else if (!request.blocked_reason.empty()) failure = "blocked: " + request.blocked_reason;
    // A request that its page or the browser let go (a frame removed, a fetch aborted, a
    // body no longer wanted) met no fault of the site.
    else if (request.failed && !request.canceled) failure = request.error_text.empty() ? "failed" : request.error_text;

    if (request.mixed) return failure.empty() ? kMixedContent : kMixedContent + " (" + failure + ")";
    if (failure.empty()) return std::nullopt;
    if (request.status && *request.status >= 400) return *request.status;
    return failure;
}

// Whether the event starts WebDriver's navigation of the top frame: its navigation
// request (whose id is the loader's), begun by no script or markup, not a redirect.
[[nodiscard]] bool starts_navigation(const Json& params)
{
    return text_member(params, "type") == "Document" && !params.contains("redirectResponse") &&
           text_member(params, "requestId") == text_member(params, "loaderId") &&
           text_member(member(params, "initiator"), "type") == "other";
}

struct ParsedEvent {
    Event event;
    Json params;
};

}  // namespace

std::vector<FailedResource> judge_resource_log(const Json& entries, const std::string& page)
{
    std::vector<ParsedEvent> events;
    std::optional<std::size_t> navigation;  // the index in `events` of the page's navigation
    if (entries.is_array()) {
        for (const Json& entry : entries) {
            if (!entry.is_object()) continue;
            const auto message = entry.find("message");
            if (message == entry.end() || !message->is_string()) continue;
            const std::string& text = message->get_ref<const std::string&>();
            const Event event = event_of(text);
            if (event == Event::other) continue;
            Json parsed = Json::parse(text, nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object()) continue;
            Json* params = nullptr;
            if (const auto inner = parsed.find("message"); inner != parsed.end() && inner->is_object())
                if (const auto found = inner->find("params"); found != inner->end() && found->is_object())
                    params = &*found;
            if (params == nullptr) continue;
            if (event == Event::request && starts_navigation(*params)) navigation = events.size();
            events.push_back({event, std::move(*params)});
        }
    }
    if (!navigation) return {};

    const std::string document = text_member(events[*navigation].params, "requestId");
    std::string document_url = text_member(member(events[*navigation].params, "request"), "url");
    std::unordered_map<std::string, std::size_t> by_id;  // requestId to index in `requests`
    std::vector<Request> requests;
    for (std::size_t i = *navigation + 1; i < events.size(); ++i) {
        const Json& params = events[i].params;
        const std::string id = text_member(params, "requestId");
        if (id == document) {
            // The page's own redirects: the document's address is the last one.
            if (events[i].event == Event::request)
                document_url = text_member(member(params, "request"), "url");
            continue;
        }
        const auto known = by_id.find(id);
        if (events[i].event == Event::request) {
            if (known != by_id.end()) continue;  // a redirect: the address asked for stays
            const std::string type = text_member(params, "type");
            const std::string url = text_member(member(params, "request"), "url");
            const std::string initiator = text_member(member(params, "initiator"), "type");
            if (!is_http(url) || type == "Preflight" || (type == "Other" && initiator == "other")) {
                by_id.emplace(id, SIZE_MAX);  // not the page's, or not a network request
                continue;
            }
            by_id.emplace(id, requests.size());
            requests.push_back({url, kind_of(type), document_url.starts_with("https://") && url.starts_with("http://")});
            continue;
        }
        // The answer or end of a request begun before the page's navigation, or not judged.
        if (known == by_id.end() || known->second == SIZE_MAX) continue;
        Request& request = requests[known->second];
        if (events[i].event == Event::response) {
            const Json& status = member(member(params, "response"), "status");
            if (status.is_number()) request.status = status.get<int>();
        } else {
            request.failed = true;
            request.canceled = params.value("canceled", false);
            request.error_text = text_member(params, "errorText");
            request.blocked_reason = text_member(params, "blockedReason");
        }
    }

    std::vector<FailedResource> failed;
    std::unordered_set<std::string_view> listed;
    for (const Request& request : requests) {
        std::optional<StatusValue> status = verdict(request);
        if (!status || !listed.insert(request.url).second) continue;
        failed.push_back({page, request.url, request.kind, std::move(*status)});
    }
    return failed;
}

}  // namespace pelmox
