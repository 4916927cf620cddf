#pragma once
// The status probes of a scan's external links: each http(s) link once, one request at a
// time, and at most one request per gap to any one host, so that a site linking to
// another a thousand times never sends it a burst. Links wait in a queue per host; a
// host's next link is due a gap after its last request ended.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "polite/interruptible_wait.h"
#include "polite/polite_limits.h"
#include "types/scan_types.h"
#include "url/url_store.h"

namespace pelmox {

// The host a link's requests go to, in lower case, without user information or port;
// empty when the URL has no authority or it cannot be parsed.
[[nodiscard]] std::string host_of(std::string_view url);

class ExternalProbes {
public:
    using Clock = std::chrono::steady_clock;
    // Probes one URL (the status probe, in the product).
    using Probe = std::function<StatusValue(std::string_view url)>;
    // Takes each status as it comes: the link's position in the external list, its URL.
    using Found = std::function<void(std::size_t position, std::string_view url, const StatusValue&)>;

    // `external` is the scan's list of external links, which may grow meanwhile.
    ExternalProbes(const UrlSet& external, Seconds host_gap, Probe probe, Found found, InterruptibleWait& wait,
                   const std::atomic<bool>& stop);

    // Queues the link at `position` of the external list when its scheme is http(s).
    void add(std::size_t position);
    // The scan's own walk sent `host` a request that ended now: its links wait their gap too.
    void note_request(std::string_view host);
    // Probes, in the order found, every queued link whose host is due, until none is or
    // Stop is asked for; never waits.
    void probe_due();
    // Probes every queued link, waiting for each host to be due. False when Stop ended it
    // with links left.
    [[nodiscard]] bool probe_all();
    [[nodiscard]] bool done() const { return due_.empty(); }

private:
    struct Host {
        std::queue<std::uint32_t> positions;  // queued links, in the order found
        Clock::time_point due{};              // when the next request may start
    };
    // A host with queued links: the earlier due first, then the one whose link was found first.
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

    const UrlSet& external_;
    Seconds host_gap_;
    Probe probe_;
    Found found_;
    InterruptibleWait& wait_;
    const std::atomic<bool>& stop_;
    std::unordered_map<std::string, std::uint32_t> host_numbers_;
    std::vector<Host> hosts_;
    std::priority_queue<DueHost, std::vector<DueHost>, std::greater<>> due_;  // one entry per host with links
};

}  // namespace pelmox
