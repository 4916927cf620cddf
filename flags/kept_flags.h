#pragma once
// The options a journal keeps (types/kept_options.h) as a command line meets them, the
// same for both programs.

#include <filesystem>

#include "types/kept_options.h"

namespace CLI {
class App;
}

namespace pelmox {

// What the journal's options are taken for.
enum class KeptUse {
    // Its scan goes on: a kept option that no flag gave is taken from the journal, and one
    // given with another value is refused, since it would give another report.
    resume,
    // Its report is written: the flags given win, the journal gives the others.
    report,
};

// Sets `options`, as parsed by `app`, from `kept`, the options of the scan kept in
// `journal`. Throws OptionsError naming the flag that cannot change, or a kept value
// that cannot be used.
void adopt_kept_options(CLI::App& app, ScanOptions& options, const KeptOptions& kept,
                        const std::filesystem::path& journal, KeptUse use);

}  // namespace pelmox
