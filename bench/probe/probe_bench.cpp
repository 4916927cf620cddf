// Times the status probe against a loopback server and, in the same run and
// interleaved with it, a bare libcurl HEAD with a fresh handle and the same options:
// the probe should cost little beyond the request itself.

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "curl_handle.h"
#include "status_probe.h"

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

constexpr int kRuns = 1000;
constexpr int kWarmUp = 50;
constexpr double kGoal = 1.2;

// The probe's HEAD without the probe around it.
long bare_head(const std::string& url)
{
    const pelmox::curl::Easy easy = pelmox::curl::make_easy();
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 30000L);
    curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    if (curl_easy_perform(handle) != CURLE_OK) return 0;
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

struct Summary {
    double median;
    double p10;
    double p90;
    double mean;
};

Summary summarise(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const auto at = [&](double share) {
        return times[static_cast<std::size_t>(share * static_cast<double>(times.size() - 1))];
    };
    const double mean =
        std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    return {at(0.5), at(0.1), at(0.9), mean};
}

double time_once(const std::function<bool()>& run)
{
    const auto start = Clock::now();
    if (!run()) {
        std::fprintf(stderr, "a request did not get 200\n");
        std::exit(1);
    }
    return Micros(Clock::now() - start).count();
}

}  // namespace

int main()
{
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.status = 200;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "could not bind a loopback port\n");
        return 1;
    }
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const auto probe = [&] { return pelmox::probe_status(url) == pelmox::StatusValue(200); };
    const auto bare = [&] { return bare_head(url) == 200; };

    for (int i = 0; i < kWarmUp; ++i) {
        time_once(probe);
        time_once(bare);
    }
    // Interleaved, so that whatever else the machine does weighs on both alike.
    std::vector<double> probe_times;
    std::vector<double> bare_times;
    for (int i = 0; i < kRuns; ++i) {
        probe_times.push_back(time_once(probe));
        bare_times.push_back(time_once(bare));
    }
    server.stop();
    serving.join();

    const Summary p = summarise(probe_times);
    const Summary b = summarise(bare_times);
    std::printf("status probe against %s, %d runs each, interleaved\n\n", url.c_str(), kRuns);
    std::printf("%-28s %10s %10s %10s %10s\n", "what", "median us", "p10 us", "p90 us", "mean us");
    std::printf("%-28s %10.1f %10.1f %10.1f %10.1f\n", "probe_status (HEAD)", p.median, p.p10,
                p.p90, p.mean);
    std::printf("%-28s %10.1f %10.1f %10.1f %10.1f\n", "bare curl_easy_perform HEAD", b.median,
                b.p10, b.p90, b.mean);
    const double ratio = p.median / b.median;
    std::printf("\nmedian probe / median bare: %.3f (goal <= %.1f): %s\n", ratio, kGoal,
                ratio <= kGoal ? "met" : "MISSED");
    return 0;
}
