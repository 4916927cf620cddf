#pragma once
// The scan's options as command-line flags, the same for pelmox-scan and the window
// program, so that both take and refuse the same values with the same messages.

namespace CLI {
class App;
}

namespace pelmox {

struct ScanOptions;

// Adds every scan option's flag to `app`, filling `options` when parsed.
void add_scan_flags(CLI::App& app, ScanOptions& options);

}  // namespace pelmox
