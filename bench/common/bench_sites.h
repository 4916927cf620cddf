#pragma once
// The sites that the browser-bound benchmarks scan, served by a loopback server: a
// generated site of light pages, and a folder of files served as they are (Debian's
// libeigen3-doc, heavy pages with scripts).

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace pelmox::bench {

// Page n of a generated site of `pages` pages: links to the three pages 3n+1..3n+3 (so
// every page is reached from page 0), back to page 0, out to another host, and through a
// script run at load to one more.
[[nodiscard]] std::string generated_page(int n, int pages);

// The generated site's pages at /p/0 to /p/{pages - 1}, each answer held `hold` first,
// as a site across a network answers.
void serve_generated_site(httplib::Server& server, int pages,
                          std::chrono::milliseconds hold = std::chrono::milliseconds(0));

// The files of a folder, read once, by their path below it ("search/search.js").
using Folder = std::map<std::string, std::shared_ptr<const std::string>>;
[[nodiscard]] Folder read_folder(const std::filesystem::path& root);

// Serves `files` below `prefix` as a plain static server does: as they are, without
// compressing them on the fly, each answer held `hold` first. (The loopback server would
// otherwise brotli-compress every text answer for Chromium, which costs this process
// more processor time per heavy page than the scanner spends; a fixed-length content
// provider goes out as it is.)
void serve_folder(httplib::Server& server, const std::string& prefix, const Folder& files,
                  std::chrono::milliseconds hold = std::chrono::milliseconds(0));

// Where Debian's libeigen3-doc puts its HTML (scripts/bench.sh installs it when missing).
inline constexpr const char* kEigenDocs = "/usr/share/doc/libeigen3-dev/html";

}  // namespace pelmox::bench
