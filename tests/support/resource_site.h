#pragma once
// A site on loopback whose pages meet every kind of failed subresource: "/" asks for a
// style sheet of another host (127.0.0.2) that answers 404, an image that answers 404, a
// script that answers 500, a fetch to a closed port, and an image its script adds when
// that fetch has failed (404); beside them an image and a script that load, a fetch that
// the page itself aborts, and the failing image asked for twice. Its load ends only once
// the added image was asked for, so that every failure is in before the page is read.
// "/b" asks for the same failing image as "/" and one of its own. Links: "/" to "/b".

#include <httplib.h>

#include <string>

#include "gate.h"
#include "local_server.h"

namespace pelmox::test {

class ResourceSite {
public:
    // With `hold_b`, the requests for "/b" wait at that gate.
    explicit ResourceSite(Gate* hold_b = nullptr);
    ~ResourceSite();
    ResourceSite(const ResourceSite&) = delete;
    ResourceSite& operator=(const ResourceSite&) = delete;

    [[nodiscard]] std::string url(const std::string& path = "/") const { return site_.base_url() + path; }
    [[nodiscard]] std::string other_host_url(const std::string& path) const { return other_.base_url() + path; }
    // The address of the fetch that finds no server.
    [[nodiscard]] std::string closed_url() const;

private:
    Gate added_;  // opened once the script-added image was asked for
    Gate slow_;   // holds the aborted fetch's answer until the site goes
    int closed_port_ = 0;
    LocalServer site_{"127.0.0.1", 16};
    LocalServer other_{"127.0.0.2", 8};
};

// A loopback port that no one listens on (bound, then closed).
[[nodiscard]] int closed_loopback_port();

}  // namespace pelmox::test
