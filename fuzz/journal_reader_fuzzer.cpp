// The journal reader on a damaged file: the input is written as a journal, and the report
// is made from it as --report-from makes it (the sheet "Found on" and the Summary
// included), through a report writer that reads every row of every sheet. Every input
// checks that
// - the journal's site is read or refused with a JournalError ("{path}: reason");
// - the report is made, or the journal refused with its own message; nothing else is
//   thrown, and no sheet's rows throw;
// - the file is left byte for byte as it was, and nothing is created beside it (the
//   reader opens a journal read only).
// Seeds (fuzz/corpus/journal_reader) are journals of small scans, for libFuzzer to damage.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_engine.h"
#include "fuzz_check.h"
#include "journal/journal_file.h"

namespace {

namespace fs = std::filesystem;
using namespace pelmox;

// A folder of the fuzzer's own, removed at its exit.
struct Folder {
    Folder()
    {
        std::string name = (fs::temp_directory_path() / "pelmox-journal-fuzz-XXXXXX").string();
        FUZZ_CHECK(::mkdtemp(name.data()) != nullptr);
        path = name;
    }
    ~Folder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

const Folder& folder()
{
    static const Folder made;
    return made;
}

std::vector<fs::path> entries(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename());
    return found;
}

std::string file_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Ends : public ScanObserver {
public:
    void log_line(const std::string&) override {}
    void counters_changed(const std::string&, const ScanCounts&) override {}
    void browser_failed(const std::string&, const std::string&) override { FUZZ_CHECK(false); }
    void scan_ended(const ScanEnd& end) override { ends.push_back(end); }
    std::vector<ScanEnd> ends;
};

// Reads what a report writer reads: every cell of every sheet.
void read_every_row(const ScanFindings& findings, const fs::path&)
{
    std::size_t cells = 0;
    for (const UrlResult& result : findings.results) cells += result.url.size() + status_text(result.status).size();
    for (const ScanIssue& issue : findings.issues) cells += issue.url.size() + issue.message.size();
    FUZZ_CHECK(findings.external_status.empty() || findings.external_status.size() == findings.external.size());
    for (const OptionalSheet& sheet : findings.optional_sheets) {
        try {
            sheet.write_rows(findings, [&](std::span<const SheetCell> row) {
                for (const SheetCell& cell : row)
                    if (const auto* text = std::get_if<std::string_view>(&cell)) cells += text->size();
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the rows of %s threw: %s\n", sheet.name.c_str(), e.what());
            FUZZ_CHECK(false);
        }
    }
    (void)cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path& dir = folder().path;
    const fs::path journal = dir / "scan.journal";
    const std::string written(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(journal, std::ios::binary | std::ios::trunc);
        out.write(written.data(), static_cast<std::streamsize>(written.size()));
    }
    const std::vector<fs::path> before = entries(dir);

    try {
        (void)journal_start_text(journal);
    } catch (const JournalError& e) {
        FUZZ_CHECK(std::string_view(e.what()).starts_with(journal.string() + ": "));
        FUZZ_CHECK(!e.reason().empty());
    }

    Ends observer;
    ScanOptions options;
    options.found_on = true;
    options.summary = true;
    options.report_path = dir / "report.xlsx";
    ScanEngine engine(observer, read_every_row, options);
    FUZZ_CHECK(engine.report_from_journal(journal));
    FUZZ_CHECK(observer.ends.size() == 1);
    const ScanEnd& end = observer.ends[0];
    FUZZ_CHECK(end.outcome == ScanEnd::Outcome::report_saved || end.outcome == ScanEnd::Outcome::journal_rejected);
    if (end.outcome == ScanEnd::Outcome::journal_rejected) FUZZ_CHECK(end.error.starts_with(journal.string() + ": "));

    FUZZ_CHECK(file_bytes(journal) == written);
    FUZZ_CHECK(entries(dir) == before);
    return 0;
}
