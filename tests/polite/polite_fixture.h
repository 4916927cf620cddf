#pragma once
// Scans through the engine, with no window: a loopback site that logs every request
// with its time, method, target and user agent; an observer that keeps the log lines
// and can wait for one; the real probe, the real Chromium and the real report.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/scan_engine.h"
#include "local_server.h"
#include "report/spreadsheet_report.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox::test {

using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::string>;
using Json = nlohmann::json;

inline const std::string kArrow = " \u2192 ";

struct SeenRequest {
    std::string method;
    std::string target;  // path and query
    std::optional<std::string> agent;
    Clock::time_point at;
};

class CollectingObserver : public ScanObserver {
public:
    void log_line(const std::string& line) override
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
    }
    void counters_changed(const std::string&, const ScanCounts&) override {}
    void browser_failed(const std::string& title, const std::string& message) override
    {
        ADD_FAILURE() << title << ": " << message;
    }
    void scan_ended(const ScanEnd& scan_end) override
    {
        std::lock_guard lock(mutex_);
        end_ = scan_end;
    }

    [[nodiscard]] Lines lines() const
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    [[nodiscard]] std::optional<ScanEnd> end() const
    {
        std::lock_guard lock(mutex_);
        return end_;
    }
    // Whether a line beginning with `prefix` came within `bound`.
    bool wait_for_line(const std::string& prefix, std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] {
            for (const std::string& line : lines_)
                if (line.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Lines lines_;
    std::optional<ScanEnd> end_;
};

class PoliteScanTest : public ::testing::Test {
protected:
    PoliteScanTest()
    {
        site.server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(seen_mutex_);
            std::optional<std::string> agent;
            if (request.has_header("User-Agent")) agent = request.get_header_value("User-Agent");
            seen_.push_back({request.method, request.target, agent, Clock::now()});
            return httplib::Server::HandlerResponse::Unhandled;
        });
    }

    void page(const std::string& path, const std::string& html, int status = 200)
    {
        serve_page(site.server(), path, html, status);
    }
    void robots(const std::string& text, int status = 200)
    {
        site.server().Get("/robots.txt", [text, status](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(text, "text/plain");
        });
    }
    // Three pages in a row: / links to /a, /a to /b.
    void chain_of_three_pages()
    {
        page("/", R"(<a href="/a">a</a>)");
        page("/a", R"(<a href="/b">b</a>)");
        page("/b", "b");
    }
    void start_site()
    {
        site.start();
        base = site.base_url();
    }

    // Runs one scan of `start` (default: the site's root) on this thread, to its end.
    void scan(ScanOptions options, const PoliteLimits& limits = {}, const std::string& start = {})
    {
        options.report_path = report;
        ScanEngine engine(observer, write_workbook, options, limits);
        const std::string text = start.empty() ? base + "/" : start;
        ASSERT_TRUE(engine.start_scan(text));
        engine.crawl(text);
    }

    // Runs one scan and presses Stop once a line beginning with `prefix` is logged;
    // gives how long the scan took after the Stop.
    std::chrono::duration<double> scan_stopping_at(const std::string& prefix, ScanOptions options,
                                                   const PoliteLimits& limits = {})
    {
        options.report_path = report;
        ScanEngine engine(observer, write_workbook, options, limits);
        std::optional<Clock::time_point> stopped_at;
        std::thread stopper([&] {
            if (!observer.wait_for_line(prefix, std::chrono::seconds(60))) return;
            stopped_at = Clock::now();
            engine.stop_scan();
        });
        const std::string text = base + "/";
        EXPECT_TRUE(engine.start_scan(text));
        engine.crawl(text);
        const Clock::time_point ended = Clock::now();
        stopper.join();
        EXPECT_TRUE(stopped_at) << "no line began with " << prefix;
        return stopped_at ? ended - *stopped_at : std::chrono::duration<double>(0);
    }

    // The log between "Browser ready." and the report's line.
    [[nodiscard]] Lines crawl_lines() const
    {
        Lines middle;
        bool inside = false;
        for (const std::string& line : observer.lines()) {
            if (line.rfind("EXCEL SAVED", 0) == 0) break;
            if (inside) middle.push_back(line);
            if (line == "Browser ready.") inside = true;
        }
        return middle;
    }
    [[nodiscard]] Lines lines_starting(const std::string& prefix) const
    {
        Lines found;
        for (const std::string& line : observer.lines())
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }

    [[nodiscard]] std::vector<SeenRequest> seen() const
    {
        std::lock_guard lock(seen_mutex_);
        return seen_;
    }
    // The requests with this method (and this target, when given), in order.
    [[nodiscard]] std::vector<SeenRequest> requests(const std::string& method, const std::string& target = {}) const
    {
        std::vector<SeenRequest> found;
        for (const SeenRequest& request : seen())
            if (request.method == method && (target.empty() || request.target == target)) found.push_back(request);
        return found;
    }
    // The targets of the probe's requests (HEAD), in order.
    [[nodiscard]] Lines probed() const
    {
        Lines targets;
        for (const SeenRequest& request : requests("HEAD")) targets.push_back(request.target);
        return targets;
    }
    // The time between the first probe of `from` and the first probe of `to`.
    [[nodiscard]] std::chrono::duration<double> probe_gap(const std::string& from, const std::string& to) const
    {
        const auto first = requests("HEAD", from);
        const auto second = requests("HEAD", to);
        if (first.empty() || second.empty()) {
            ADD_FAILURE() << "no probe of " << from << " or " << to;
            return {};
        }
        return second.front().at - first.front().at;
    }

    // The URLs of the report's "URLs" sheet.
    [[nodiscard]] Lines visited_urls() const
    {
        Lines urls;
        for (const Json& row : sheet_values(read_workbook(report), "URLs")) urls.push_back(row[0].get<std::string>());
        return urls;
    }
    [[nodiscard]] std::vector<std::string> sheet_names() const
    {
        std::vector<std::string> names;
        for (const Json& sheet : read_workbook(report)) names.push_back(sheet["name"].get<std::string>());
        return names;
    }

private:
    // Before the site, whose handlers write them until it stops.
    mutable std::mutex seen_mutex_;
    std::vector<SeenRequest> seen_;

protected:
    LocalServer site;
    std::string base;
    TempDir folder;
    std::filesystem::path report = folder.path() / "report.xlsx";
    CollectingObserver observer;
};

}  // namespace pelmox::test
