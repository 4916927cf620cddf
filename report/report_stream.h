#pragma once
// Where a text report (JSON, JUnit) goes: a file, written under a temporary name and
// renamed into place once complete (pending_file.h), or the standard output for "-".

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>

#include "report/pending_file.h"

namespace pelmox {

// The path that stands for the standard output.
inline constexpr const char* kStandardOutputPath = "-";

class ReportStream {
public:
    // Opens the temporary file beside `path`, or takes the standard output for "-".
    // Throws ReportError.
    explicit ReportStream(const std::filesystem::path& path);
    ~ReportStream();  // an unfinished file is removed
    ReportStream(const ReportStream&) = delete;
    ReportStream& operator=(const ReportStream&) = delete;

    // Buffered: nothing is known to have failed before finish().
    [[nodiscard]] std::ostream& out() { return *out_; }

    // Flushes what was written and puts the file in place. Throws ReportError with the
    // system's message when any write failed.
    void finish();

private:
    std::optional<PendingFile> pending_;
    std::unique_ptr<char[]> buffer_;
    std::ofstream file_;
    std::ostream* out_ = nullptr;
};

}  // namespace pelmox
