#pragma once
// A scan observer that keeps everything it is told, for tests of the engine without a
// front end.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "types/scan_observer.h"

namespace pelmox::test {

class CollectingObserver : public ScanObserver {
public:
    // Lines may also come from the thread that stops the scan.
    void log_line(const std::string& line) override
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    void counters_changed(const std::string& text, const ScanCounts& counts) override
    {
        counters.push_back(text);
        frontier_sizes.push_back(counts.frontier);
    }
    void browser_failed(const std::string& title, const std::string& message) override
    {
        boxes.push_back(title + ": " + message);
    }
    void scan_ended(const ScanEnd& scan_end) override { ends.push_back(scan_end); }

    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::string> counters;
    std::vector<std::size_t> frontier_sizes;
    std::vector<std::string> boxes;
    std::vector<ScanEnd> ends;
};

}  // namespace pelmox::test
