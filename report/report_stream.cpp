/*
 * Opens a report's destination, lends its stream to the caller and turns a failed write into a
 * ReportError at finish(). A file's bytes go to the pending path and reach the real one only
 * through the commit; the standard output has no pending file and is only flushed.
 */
#include "report/report_stream.h"

#include <cerrno>
#include <iostream>
#include <system_error>

#include "report/report_error.h"

namespace pelmox {
namespace {

// A report of a million rows is written in large pieces, not a line at a time.
constexpr std::size_t kBufferSize = 1 << 20;

[[nodiscard]] std::string system_message(int error, const char* otherwise)
{
    return error != 0 ? std::generic_category().message(error) : otherwise;
}

}  // namespace

ReportStream::ReportStream(const std::filesystem::path& path)
{
    if (path == kStandardOutputPath) {
        out_ = &std::cout;
        return;
    }
    pending_.emplace(path);
    buffer_ = std::make_unique<char[]>(kBufferSize);
    // Set before open(), since the standard library may ignore a buffer given to a file already in
    // use.
    file_.rdbuf()->pubsetbuf(buffer_.get(), kBufferSize);
    errno = 0;
    file_.open(pending_->path(), std::ios::binary | std::ios::trunc);
    if (!file_) throw ReportError(system_message(errno, "the file cannot be created"));
    out_ = &file_;
}

ReportStream::~ReportStream() = default;

void ReportStream::finish()
{
    errno = 0;
    out_->flush();
    if (!pending_) {
        if (!*out_) throw ReportError("the standard output cannot be written: " + system_message(errno, "write error"));
        return;
    }
    // Closing writes out the last buffered bytes and can itself fail, so the commit waits for the
    // state after it.
    file_.close();
    if (!file_) throw ReportError(system_message(errno, "write error"));
    pending_->commit();
}

}  // namespace pelmox
