#pragma once
// The status probes of a scan's external links: each http(s) link once, one request at a
// time, and at most one request per gap to any one host, so that a site linking to
// another a thousand times never sends it a burst. Every request counts: the GET after a
// HEAD that got no answer, and each hop of a redirect, which goes to the host it names.
// Requests wait in a queue per host; a host's next request is due a gap after its last
// one ended. A probe under way goes before the links of its next host not yet begun, so
// that probes end rather than pile up.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "polite/interruptible_wait.h"
#include "polite/polite_limits.h"
#include "probe/request_steps.h"
#include "types/scan_types.h"
#include "url/url_store.h"

namespace pelmox {

// The host a link's requests go to, in lower case, without user information or port;
// empty when the URL has no authority or it cannot be parsed.
[[nodiscard]] std::string host_of(std::string_view url);

class ExternalProbes {
public:
    using Clock = std::chrono::steady_clock;
    // The probe of one URL, request by request (the status probe's ProbeSteps, in the product).
    using Probe = std::function<std::unique_ptr<RequestSteps>(std::string_view url)>;
    // Takes each status as it comes: the link's position in the external list, its URL.
    using Found = std::function<void(std::size_t position, std::string_view url, const StatusValue&)>;

    // `external` is the scan's list of external links, which may grow meanwhile.
    ExternalProbes(const UrlSet& external, Seconds host_gap, Probe probe, Found found, InterruptibleWait& wait,
                   const std::atomic<bool>& stop);

    // Queues the link at `position` of the external list when its scheme is http(s).
    void add(std::size_t position);
    // The scan's own walk sent `host` a request that ended now: its links wait their gap too.
    void note_request(std::string_view host);
    // Sends, in the order found, the next request of every host that is due, until none
    // is or Stop is asked for; never waits.
    void probe_due();
    // Probes every queued link, waiting for each request's host to be due. False when Stop
    // ended it with links left.
    [[nodiscard]] bool probe_all();
    [[nodiscard]] bool done() const { return due_.empty(); }

private:
    // A link whose probe waits for its host: not begun yet, or with its next request
    // to go there.
    struct Pending {
        std::uint32_t position = 0;
        std::unique_ptr<RequestSteps> steps;  // null until its first request
    };
    struct Host {
        // Probes under way first, in the order they came, then links in the order found.
        std::deque<Pending> pending;
        std::size_t under_way = 0;  // how many of `pending` are under way
        Clock::time_point due{};    // when the next request may start
    };
    // A host with requests waiting: the earlier due first, then the one whose link was found first.
    struct DueHost {
        Clock::time_point due;
        std::uint32_t first_position;
        std::uint32_t host;
        bool operator>(const DueHost& other) const
        {
            return due != other.due ? due > other.due : first_position > other.first_position;
        }
    };

    [[nodiscard]] std::uint32_t host_index(const std::string& host);
    void probe_next_of(const DueHost& entry);
    // Queues `pending` at its host, before the links not begun when it is under way.
    void wait_for_host(std::uint32_t host, Pending pending);

    const UrlSet& external_;
    Seconds host_gap_;
    Probe probe_;
    Found found_;
    InterruptibleWait& wait_;
    const std::atomic<bool>& stop_;
    std::unordered_map<std::string, std::uint32_t> host_numbers_;
    std::deque<Host> hosts_;  // a deque: a Host stays where it is as others are added
    std::priority_queue<DueHost, std::vector<DueHost>, std::greater<>> due_;  // one entry per host waited for
};

}  // namespace pelmox
