/*
 * Produces the two kinds of site that the benchmarks load: pages computed from their number at
 * each request, and files read into memory beforehand, so that no disk access falls within a
 * measured answer. Each handler first sleeps for the hold, then answers. The sleep occupies the
 * server thread handling that request, so the server needs enough threads for the requests held at
 * once.
 */
#include "bench_sites.h"

#include <fstream>
#include <sstream>
#include <thread>

namespace pelmox::bench {
namespace {

// Goes by the last extension alone and by exact case: "a.tar.gz" is gzip, while ".HTML" or no
// extension falls to the generic binary type.
std::string media_type_of(const std::string& path)
{
    static const std::map<std::string, std::string> types = {
        {".html", "text/html"},   {".css", "text/css"},       {".js", "text/javascript"},
        {".png", "image/png"},    {".svg", "image/svg+xml"},  {".gif", "image/gif"},
        {".txt", "text/plain"},   {".gz", "application/gzip"}};
    const auto type = types.find(std::filesystem::path(path).extension().string());
    return type != types.end() ? type->second : "application/octet-stream";
}

}  // namespace

std::string generated_page(int n, int pages)
{
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Page " + std::to_string(n) +
                       "</title></head><body><h1>Page " + std::to_string(n) + "</h1><p>Some text for page " +
                       std::to_string(n) + ".</p><ul>";
    for (int k = 1; k <= 3; ++k) {
        // The remainder keeps links inside the site: with 80 pages, page 0 links to 1, 2 and 3,
        // and page 30 to 11, 12 and 13 (91 to 93 wrapped).
        const std::string target = std::to_string((3 * n + k) % pages);
        html += "<li><a href=\"/p/" + target + "\">page " + target + "</a></li>";
    }
    // The last link exists only once the script has run, so a reader of the raw HTML misses it. On
    // page 30 of 80 it leads to page 55, from 215 % 80.
    html += "<li><a href=\"/p/0#top\">home</a></li><li><a href=\"http://elsewhere.example/from/" + std::to_string(n) +
            "\">elsewhere</a></li></ul><script>const a = document.createElement('a'); a.href = '/p/" +
            std::to_string((7 * n + 5) % pages) + "'; a.textContent = 'more'; document.body.appendChild(a);</script>"
            "</body></html>";
    return html;
}

void serve_generated_site(httplib::Server& server, int pages, std::chrono::milliseconds hold)
{
    server.Get(R"(/p/(\d+))", [pages, hold](const httplib::Request& request, httplib::Response& response) {
        if (hold.count() > 0) std::this_thread::sleep_for(hold);
        // Keeps the browser from storing the page, so a second visit comes back to the server and
        // is held again.
        response.set_header("Cache-Control", "no-store");
        response.set_content(generated_page(std::stoi(request.matches[1].str()), pages), "text/html");
    });
}

Folder read_folder(const std::filesystem::path& root)
{
    Folder files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // Keys use forward slashes and no leading one, the form in which the request pattern
        // captures the path.
        files[std::filesystem::relative(entry.path(), root).generic_string()] =
            std::make_shared<const std::string>(bytes.str());
    }
    return files;
}

void serve_folder(httplib::Server& server, const std::string& prefix, const Folder& files,
                  std::chrono::milliseconds hold)
{
    // The map is captured by reference: it must outlive the requests served from it.
    server.Get(prefix + "/(.*)", [&files, hold](const httplib::Request& request, httplib::Response& response) {
        if (hold.count() > 0) std::this_thread::sleep_for(hold);
        const auto file = files.find(request.matches[1].str());
        if (file == files.end()) {
            response.status = 404;
            return;
        }
        // The provider runs after this handler has returned, so it holds its own share of the
        // bytes.
        const std::shared_ptr<const std::string> bytes = file->second;
        response.set_content_provider(bytes->size(), media_type_of(file->first),
                                      [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          return sink.write(bytes->data() + offset, length);
                                      });
    });
}

}  // namespace pelmox::bench
