/*
 * Spreads requests to external hosts over time with two levels of queue: each host holds its
 * waiting links, and a heap orders the hosts by when they may be asked next. add() files a link
 * under its host; probe_due() takes hosts off the heap while their time has come, and
 * probe_next_of() sends one request and queues the link again if its probe needs more. probe_all()
 * repeats this, sleeping in between, until the heap is empty or Stop is set.
 */
#include "polite/external_probes.h"

#include <utility>

#include "base/ascii.h"
#include "url/url_split.h"

namespace pelmox {

std::string host_of(std::string_view url)
{
    std::optional<std::string_view> authority;
    try {
        authority = split_url(url).authority;
    } catch (const std::exception&) {
        return {};
    }
    if (!authority) return {};
    std::string_view host = *authority;
    if (const std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    // A bracketed IPv6 literal keeps its colons; any other host ends at the port's.
    const std::size_t end = host.starts_with('[') ? host.find(']') + 1 : host.find(':');
    // For "[::1]:8080" the end is 5, which leaves "[::1]". Without a closing bracket npos + 1
    // wraps to 0, and the host is kept whole.
    if (end != std::string_view::npos && end != 0) host = host.substr(0, end);
    return ascii_lowercase(host);
}

ExternalProbes::ExternalProbes(const UrlSet& external, Seconds host_gap, Probe probe, Found found,
                               InterruptibleWait& wait, const std::atomic<bool>& stop)
    : external_(external), host_gap_(host_gap), probe_(std::move(probe)), found_(std::move(found)), wait_(wait),
      stop_(stop)
{
}

std::uint32_t ExternalProbes::host_index(const std::string& host)
{
    // A host's number is its index in hosts_, so both containers must grow together and no host
    // may be removed.
    const auto [entry, added] = host_numbers_.try_emplace(host, static_cast<std::uint32_t>(hosts_.size()));
    if (added) hosts_.emplace_back();
    return entry->second;
}

void ExternalProbes::add(std::size_t position)
{
    const std::string_view url = external_.at(position);
    if (!has_web_scheme(url)) return;
    wait_for_host(host_index(host_of(url)), Pending{static_cast<std::uint32_t>(position), nullptr});
}

void ExternalProbes::wait_for_host(std::uint32_t index, Pending pending)
{
    Host& host = hosts_[index];
    const std::uint32_t position = pending.position;
    const bool under_way = pending.steps != nullptr;
    if (under_way) host.pending.insert(host.pending.begin() + static_cast<std::ptrdiff_t>(host.under_way++),
                                       std::move(pending));
    else host.pending.push_back(std::move(pending));
    // Only a host whose queue was empty gets an entry here; a longer queue has one already.
    if (host.pending.size() == 1) due_.push({host.due, position, index});
}

void ExternalProbes::note_request(std::string_view host)
{
    hosts_[host_index(std::string(host))].due =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(host_gap_);
}

void ExternalProbes::probe_next_of(const DueHost& entry)
{
    Pending pending = std::move(hosts_[entry.host].pending.front());
    hosts_[entry.host].pending.pop_front();
    if (pending.steps) --hosts_[entry.host].under_way;
    const std::string_view url = external_.at(pending.position);
    if (!pending.steps) pending.steps = probe_(url);
    // A URL that may not be sent at all ends its probe without a request.
    if (!pending.steps->done()) {
        pending.steps->send_next();
        hosts_[entry.host].due = Clock::now() + std::chrono::duration_cast<Clock::duration>(host_gap_);
    }
    const Host& host = hosts_[entry.host];
    // Done before the link is queued again: a redirect to the same host then finds either this
    // entry or an empty queue, and one entry results in both cases.
    if (!host.pending.empty()) due_.push({host.due, host.pending.front().position, entry.host});
    if (pending.steps->done()) {
        found_(pending.position, url, pending.steps->status());
        return;
    }
    // A redirect, or the GET after the HEAD: the next request waits for its own host.
    const std::uint32_t next = host_index(host_of(pending.steps->next_url()));
    wait_for_host(next, std::move(pending));
}

void ExternalProbes::probe_due()
{
    while (!due_.empty() && !stop_) {
        const DueHost entry = due_.top();
        const Clock::time_point due = hosts_[entry.host].due;
        if (due > entry.due) {
            // The walk asked this host since the entry was queued: it waits from then.
            due_.pop();
            due_.push({due, entry.first_position, entry.host});
            continue;
        }
        // The top has the earliest due time, and a host's time only moves later, so no other host
        // is due either.
        if (due > Clock::now()) return;
        due_.pop();
        probe_next_of(entry);
    }
}

bool ExternalProbes::probe_all()
{
    for (;;) {
        probe_due();
        if (due_.empty()) return true;
        if (stop_) return false;
        const Clock::duration wait = hosts_[due_.top().host].due - Clock::now();
        // Zero or less means the host came due since probe_due() returned, so the loop goes round
        // without a wait.
        if (wait > Clock::duration::zero() && !wait_.wait_for(wait, stop_)) return false;
    }
}

}  // namespace pelmox
