// crawl_loop_bench: the crawl loop without network. A stand-in browser returns generated
// pages of 100 links each for a site of 10,000 pages, and the loop's own steps run on
// them with the scanner's own collection types: take the head of the frontier, look it
// up in `visited`, harvest the page, and book each link (resolve, normalise, authority,
// then `visited` and the frontier, or `external`). 1,000,000 links in all, most of them
// repeats of pages visited or queued already. Prints where the time goes per URL and per
// link, the peak resident memory, and what the scan state costs per entry beyond the
// bytes of its URL texts.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/scan_engine.h"
#include "harness.h"
#include "url/url_rules.h"

namespace {

using pelmox::bench::Clock;
using pelmox::bench::mix;
using pelmox::bench::peak_rss_kib;
using External = decltype(pelmox::ScanState::external);

constexpr int kSitePages = 10'000;
constexpr int kLinksPerPage = 100;
const std::string kOrigin = "http://127.0.0.1:8080";


std::string page_path(int n)
{
    return "/section-" + std::to_string(n % 40) + "/article-" + std::to_string(n) + "-about-some-topic";
}

int page_number(const std::string& url)
{
    const std::size_t at = url.find("/article-");
    return at == std::string::npos ? 0 : std::stoi(url.substr(at + 9));
}

// Page n as the browser would hand it over: 90 links to other pages of the site (half
// absolute paths, half relative to the page's section, a tenth with a fragment or a
// trailing slash), 8 links to other hosts and 2 fragments of the page itself.
std::string make_page(int n)
{
    std::string html = "<!DOCTYPE html><html><head><title>Article " + std::to_string(n) +
                       "</title><link rel=\"stylesheet\" href=\"/css/site.css\"></head><body><main><h1>Article</h1>\n";
    for (int k = 0; k < kLinksPerPage - 1; ++k) {
        const std::uint32_t r = mix(static_cast<std::uint32_t>(n * kLinksPerPage + k));
        std::string href;
        if (k < 89) {
            const int target = static_cast<int>(r % kSitePages);
            if (r & 0x100) href = page_path(target);
            else href = "../section-" + std::to_string(target % 40) + "/article-" + std::to_string(target) + "-about-some-topic";
            if (k % 10 == 3) href += "#comments";
            if (k % 10 == 7) href += "/";
        } else if (k < 97) {
            href = "https://elsewhere-" + std::to_string(r % 50) + ".example/post/" + std::to_string(r % 5000);
        } else {
            href = "#part-" + std::to_string(k);
        }
        html += "<p>Some words about the topic, <a href=\"" + href + "\">a link</a> and more words.</p>\n";
    }
    return html + "</main></body></html>\n";
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

struct Stages {
    double take = 0, harvest = 0, resolve = 0, authority = 0, book = 0, page_gen = 0;
};

double since(Clock::time_point& mark)
{
    const auto now = Clock::now();
    const double s = std::chrono::duration<double>(now - mark).count();
    mark = now;
    return s;
}

struct Figures {
    long urls_taken = 0, visited = 0, links = 0, queued = 0, peak_queue = 0;
    std::size_t peak_state_bytes = 0, peak_text_bytes = 0;
    double seconds = 0;
    Stages stages;
};

// The loop as the scan runs it; with `timed`, a clock read around every step.
template <class Visited, class Frontier>
Figures run_loop(bool timed)
{
    Visited visited;
    Frontier queue;
    External external;
    Figures f;
    const std::string base_domain = pelmox::authority_of(kOrigin);
    const std::size_t heap_before = heap_in_use();
    std::size_t visited_text = 0, queue_text = 0, external_text = 0;

    const std::string seed = pelmox::normalize_url(kOrigin + page_path(0));
    queue.push_back(seed);
    queue_text += seed.size();
    const auto begun = Clock::now();
    auto mark = begun;
    while (!queue.empty()) {
        std::string current = pelmox::normalize_url(queue.front());
        queue_text -= queue.front().size();
        queue.pop_front();
        ++f.urls_taken;
        const bool fresh = visited.insert(current).second;
        if (timed) f.stages.take += since(mark);
        if (!fresh) continue;
        visited_text += current.size();
        ++f.visited;

        const std::string source = make_page(page_number(current));
        if (timed) f.stages.page_gen += since(mark);
        const std::vector<std::string> links = pelmox::harvest_links(source);
        if (timed) f.stages.harvest += since(mark);
        for (const std::string& raw : links) {
            std::string link = pelmox::normalize_url(pelmox::resolve_link(current, raw));
            if (timed) f.stages.resolve += since(mark);
            const bool same_site = pelmox::authority_of(link) == base_domain;
            if (timed) f.stages.authority += since(mark);
            if (same_site) {
                if (!visited.contains(link)) {
                    queue_text += link.size();
                    queue.push_back(std::move(link));
                    ++f.queued;
                }
            } else if (external.insert(link).second) {
                external_text += link.size();
            }
            if (timed) f.stages.book += since(mark);
        }
        f.links += static_cast<long>(links.size());
        f.peak_queue = std::max<long>(f.peak_queue, static_cast<long>(queue.size()));
        if (!timed && f.visited % 64 == 0) {
            const std::size_t state = heap_in_use() - heap_before;
            if (state > f.peak_state_bytes) {
                f.peak_state_bytes = state;
                f.peak_text_bytes = visited_text + queue_text + external_text;
            }
        }
    }
    f.seconds = pelmox::bench::seconds_since(begun);
    return f;
}

// Heap bytes per entry beyond the text, for `count` entries of the given texts.
template <class Fill>
double overhead_per_entry(const std::vector<std::string>& texts, Fill fill)
{
    std::size_t text = 0;
    for (const std::string& t : texts) text += t.size();
    const std::size_t before = heap_in_use();
    const std::size_t held = fill();
    const std::size_t after = heap_in_use();
    return (static_cast<double>(after - before) - static_cast<double>(text)) / static_cast<double>(held);
}

struct Memory {
    double per_visited = 0, per_queued = 0, mean_len = 0;
};

template <class Visited, class Frontier>
Memory entry_costs()
{
    std::vector<std::string> urls;
    for (int n = 0; n < kSitePages * 10; ++n) urls.push_back(kOrigin + page_path(n));
    Memory m;
    for (const std::string& u : urls) m.mean_len += static_cast<double>(u.size());
    m.mean_len /= static_cast<double>(urls.size());
    Visited set_probe;
    m.per_visited = overhead_per_entry(urls, [&] {
        for (const std::string& u : urls) set_probe.insert(u);
        return set_probe.size();
    });
    Frontier queue_probe;
    m.per_queued = overhead_per_entry(urls, [&] {
        for (const std::string& u : urls) queue_probe.push_back(u);
        return queue_probe.size();
    });
    return m;
}

void print_split(const Figures& split)
{
    const Stages& s = split.stages;
    const double timed_total = s.take + s.page_gen + s.harvest + s.resolve + s.authority + s.book;
    std::printf("%-44s %10s %10s %10s %7s\n", "step (run with clocks)", "total s", "us/URL", "ns/link", "share");
    auto row = [&](const char* name, double seconds) {
        std::printf("%-44s %10.3f %10.2f %10.1f %6.1f%%\n", name, seconds, seconds * 1e6 / split.visited,
                    seconds * 1e9 / split.links, 100.0 * seconds / timed_total);
    };
    row("take: normalize head, pop, visited insert", s.take);
    row("stand-in browser: generate page (not loop)", s.page_gen);
    row("harvest_links (gumbo)", s.harvest);
    row("resolve_link + normalize_url", s.resolve);
    row("authority_of + compare", s.authority);
    row("visited lookup + frontier / external", s.book);
    row("all", timed_total);
    std::printf("(us/URL per visited URL, ns/link per harvested link; each clock read adds ~25 ns)\n\n");
}

void print_memory(const char* name, const Figures& whole, const Memory& m, long rss_growth_kib)
{
    std::printf("%-40s %9.1f %9.1f %9.2f %9.1f %9.1f %9.1f %9.3f\n", name, m.per_visited, m.per_queued,
                static_cast<double>(whole.peak_state_bytes) / static_cast<double>(whole.peak_text_bytes),
                whole.peak_state_bytes / 1048576.0, whole.peak_text_bytes / 1048576.0, rss_growth_kib / 1024.0,
                whole.seconds);
}

// The frontier as a scan with --max-depth makes it: a depth kept per entry.
struct FrontierWithDepths : pelmox::UrlQueue {
    FrontierWithDepths() : pelmox::UrlQueue(true) {}
};

}  // namespace

int main()
{
    using StdVisited = std::unordered_set<std::string>;
    using StdFrontier = std::deque<std::string>;
    using Visited = decltype(pelmox::ScanState::visited);
    using Frontier = decltype(pelmox::ScanState::queue);

    // Each loop once without clocks inside (its total time and its memory), the scanner's
    // collections first so that the peak RSS of the process is theirs; then the
    // scanner's loop with a clock read around every step, for the split.
    const long rss_start = peak_rss_kib();
    const Figures ours = run_loop<Visited, Frontier>(false);
    const long rss_ours = peak_rss_kib();
    const Figures plain = run_loop<StdVisited, StdFrontier>(false);
    const long rss_plain = peak_rss_kib();
    const Figures with_depths = run_loop<Visited, FrontierWithDepths>(false);
    const Figures split = run_loop<Visited, Frontier>(true);

    std::printf("site of %d pages, %d links a page: %ld URLs taken, %ld visited, %ld links harvested, "
                "%ld queued, frontier peak %ld entries\n\n",
                kSitePages, kLinksPerPage, ours.urls_taken, ours.visited, ours.links, ours.queued, ours.peak_queue);
    if (plain.visited != ours.visited || plain.queued != ours.queued || plain.links != ours.links ||
        with_depths.queued != ours.queued) {
        std::printf("the two sets of collections walked the site differently\n");
        return 1;
    }
    print_split(split);

    const Memory m_ours = entry_costs<Visited, Frontier>();
    const Memory m_plain = entry_costs<StdVisited, StdFrontier>();
    const Memory m_depths = entry_costs<Visited, FrontierWithDepths>();
    std::printf("memory: heap bytes from malloc, chunk overhead included; URLs of %.1f bytes on average\n",
                m_ours.mean_len);
    std::printf("%-40s %9s %9s %9s %9s %9s %9s %9s\n", "collections (visited, frontier)", "B/visit", "B/queued",
                "x text", "state MiB", "text MiB", "RSS+ MiB", "loop s");
    print_memory("UrlSet, UrlQueue (the scanner's)", ours, m_ours, rss_ours - rss_start);
    print_memory("std::unordered_set, std::deque<string>", plain, m_plain, rss_plain - rss_ours);
    print_memory("the scanner's, frontier with depths", with_depths, m_depths, 0);
    std::printf("B/visit, B/queued: bytes per entry beyond its text; x text: the scan state (visited, frontier,\n"
                "external) over the bytes of the URL texts it holds, at its peak; RSS+: growth of peak RSS\n"
                "(not taken for the frontier with depths, which a scan keeps only with --max-depth)\n");
    std::printf("peak RSS of the process: %.1f MiB\n", peak_rss_kib() / 1024.0);
    return 0;
}
