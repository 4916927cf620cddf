#pragma once
// Two scans of the same site run together, taking turns page by page: a page of one,
// then the same page of the other. On a shared machine whose pace drifts, two whole
// scans one after the other meet different machines: within one scan of scan_bench's
// light site the median of each block of 50 pages moved from 63 to 94 ms, and paired
// rounds of whole scans scatter by ±10 %, five times the differences its goals ask
// about. Two pages a tenth of a second apart meet the same machine, so the scans'
// difference shows through the drift.
//
// Each scan is served by a site of its own, which calls probe() on the server's thread
// for the status probe of each page (its HEAD) and so holds the scan there until its
// turn: until the other scan's page has ended, that is until the other's next probe
// comes, and `settle` more. A page's time runs from its probe let through to the same
// scan's next probe, the step that every per-page figure of these benchmarks times,
// taken at the site for both scans alike; a scan's last page, which no probe ends, is
// not timed. Each scan's first probe waits for the other's, so that neither browser's
// start falls into the other's pages.
//
// What the turns leave out: what a scan does after its page, in the settle (a log line
// drawn, a journal's flush to the disk), runs alone and is timed in neither scan's pages,
// so a comparison that hangs on it must add it apart. Pages take longer than in a scan
// alone (89-96 against 72-88 ms a page on the light site), since each begins after the
// other browser's page with its caches cold; that touches both scans of a pair alike.

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "harness.h"

namespace pelmox::bench {

class PageTurns {
public:
    // `settle`: the pause between one scan's page ending and the other's beginning, in
    // which what the first still does after its page (a log line drawn, a journal
    // flushed) runs alone rather than in the other's page.
    explicit PageTurns(std::chrono::milliseconds settle) : settle_(settle) {}

    // Scan `who` (0 or 1) probes its next page: ends its page in progress, if any, and
    // returns when that scan's turn has come. Each scan's first probe waits for the
    // other's first, so that neither browser's start falls into the other's pages.
    void probe(int who);
    // Scan `who` will probe no more: the other goes on alone.
    void ended(int who);

    // The timed pages of scan `who`, in milliseconds, in the order visited.
    [[nodiscard]] std::vector<double> page_ms(int who) const;

private:
    const std::chrono::milliseconds settle_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int turn_ = 0;
    std::array<bool, 2> arrived_{};  // the first probe came
    std::array<bool, 2> ended_{};
    std::array<bool, 2> in_page_{};
    std::array<Clock::time_point, 2> begun_{};
    std::array<std::vector<double>, 2> page_ms_;
};

}  // namespace pelmox::bench
