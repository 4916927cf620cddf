#pragma once
// The flags of a scan's pace, robots.txt, scope and user agent.

namespace CLI {
class App;
}

namespace pelmox {

struct ScanOptions;

void add_polite_flags(CLI::App& app, ScanOptions& options);

}  // namespace pelmox
