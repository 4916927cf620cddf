#pragma once
// What a front end may ask about a scan journal (ScanOptions::journal and ::resume)
// before any scan: whether a file is one this scanner can continue, and of which site.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "types/kept_options.h"

namespace pelmox {

// A journal cannot be created, read or written. what() is "{path}: {reason}".
class JournalError : public std::runtime_error {
public:
    JournalError(const std::filesystem::path& path, const std::string& reason)
        : std::runtime_error(path.string() + ": " + reason), path_(path), reason_(reason)
    {
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    std::filesystem::path path_;
    std::string reason_;
};

// The start text of the scan kept in the journal at `path`. The file is read without
// being changed, and no file is created beside it. Throws JournalError when it is no
// journal of this scanner, one of another version, or cannot be read.
[[nodiscard]] std::string journal_start_text(const std::filesystem::path& path);

// What a journal says of its scan before any scan: its start text, and the options that
// shaped its report (none when its version kept none).
struct JournalHead {
    std::string start_text;
    std::optional<KeptOptions> options;
};

// The head of the journal at `path`, read as journal_start_text() reads it. Throws
// JournalError.
[[nodiscard]] JournalHead read_journal_head(const std::filesystem::path& path);

// Throws JournalError unless `start_text` gives the same start address as `kept`, the
// start text of the journal at `path`.
void check_resumed_start(const std::filesystem::path& path, const std::string& kept,
                         const std::string& start_text);

}  // namespace pelmox
