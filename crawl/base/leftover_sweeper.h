#pragma once
// What a scan makes in the temporary folder (a browser driver's folder, a temporary
// journal, a report's scratch folder) and beside its report (the hidden file a report is
// written to before its rename) must not outlive the scan, even when the program is
// killed outright (SIGKILL, the OOM killer) and runs no code of its own. So the program
// has a sweeper: this same program, started in a mode of its own with the first such
// path, in a session of its own (no signal meant for the terminal reaches it), holding
// one end of a socket whose other end only the program holds. The sweeper makes the
// folders in the temporary folder itself, so that none exists before it knows of it, and
// is told of every other path before the path is made; when the socket closes, which
// happens however the program ends, it removes every path it still knows of and leaves.
//
// A program offers the sweeper by calling run_sweeper_if_asked() first in main(). In a
// program that does not (tests, benchmarks), or when the sweeper cannot start, the
// folders are made by the program itself, and only its exit cleanup (base/exit_cleanup.h)
// and its own code remove them.

#include <filesystem>
#include <optional>
#include <string>

namespace pelmox {

// When the program was started as a sweeper, runs it and gives main()'s exit status;
// otherwise notes that this program can start a sweeper, and gives nothing.
[[nodiscard]] std::optional<int> run_sweeper_if_asked(int argc, char** argv);

// A path that the sweeper removes, with all it holds, should the program end while this
// object lives. Moves; its destructor only unregisters the path (the owner removes it).
class SweptPath {
public:
    SweptPath() = default;
    // A new folder under the system's temporary folder, its name `prefix` and six random
    // characters, readable by its owner alone, as mkdtemp makes it. Throws
    // std::system_error.
    [[nodiscard]] static SweptPath new_temporary_folder(const std::string& prefix);
    // `path`, a name of this process's own that it is about to make (a file being
    // written before its rename); the sweeper knows of it once this returns.
    [[nodiscard]] static SweptPath about_to_make(const std::filesystem::path& path);

    SweptPath(SweptPath&& other) noexcept;
    SweptPath& operator=(SweptPath&& other) noexcept;
    SweptPath(const SweptPath&) = delete;
    SweptPath& operator=(const SweptPath&) = delete;
    ~SweptPath() { dismiss(); }

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // The path is gone by other means (removed, or renamed away): the sweeper forgets it.
    void dismiss() noexcept;

private:
    explicit SweptPath(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace pelmox
