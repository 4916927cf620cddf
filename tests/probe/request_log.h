#pragma once
// What a test server was asked, in order, recorded from its handlers' threads.

#include <httplib.h>

#include <mutex>
#include <string>
#include <vector>

namespace pelmox::test {

struct SeenRequest {
    std::string method;
    std::string path;
    int remote_port = 0;
    bool had_cookie = false;
    httplib::Headers headers;
};

class RequestLog {
public:
    void record(const httplib::Request& request)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({request.method, request.path, request.remote_port,
                         request.has_header("Cookie"), request.headers});
    }

    [[nodiscard]] std::vector<SeenRequest> all() const
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

    // "METHOD path" per request, in order.
    [[nodiscard]] std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const SeenRequest& seen : all()) out.push_back(seen.method + " " + seen.path);
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

}  // namespace pelmox::test
