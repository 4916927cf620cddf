#pragma once
// A file written under a temporary name beside its target and moved over it only when
// complete, so that a failure never leaves half a file nor costs the previous one.

#include <filesystem>

#include "base/exit_cleanup.h"
#include "base/leftover_sweeper.h"

namespace pelmox {

// A program leaving in the middle of a report removes its temporary file and scratch
// folder (base/exit_cleanup.h), and begins no new one: no half-written file is left; a
// program killed outright leaves them to its sweeper (base/leftover_sweeper.h).
class PendingFile {
public:
    // Picks a temporary name, unique to this process and call, in `target`'s directory.
    explicit PendingFile(std::filesystem::path target);
    ~PendingFile();  // removes the temporary file unless committed; never throws

    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // Where to write the new contents.
    [[nodiscard]] const std::filesystem::path& path() const { return temporary_; }
    // A private folder under the system's temporary folder for the writer's own scratch
    // files, removed with the pending file, and at the program's exit mid-report: a file
    // made there at the last moment cannot outlive it.
    [[nodiscard]] const std::filesystem::path& scratch_folder() const { return scratch_; }

    // Flushes the written file to disk and renames it over the target.
    // Throws ReportError with the system's message.
    void commit();

private:
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::filesystem::path scratch_;
    bool committed_ = false;
    // Both known to the program's sweeper (base/leftover_sweeper.h) while they may exist,
    // so that a kill leaves neither.
    SweptPath swept_scratch_;
    SweptPath swept_file_;
    ExitCleanup scratch_on_exit_;
    ExitCleanup file_on_exit_;
};

}  // namespace pelmox
