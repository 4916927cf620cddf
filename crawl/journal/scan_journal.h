#pragma once
// The journal of one scan: an SQLite file in WAL mode that gets one row per visited URL,
// in a transaction of its own, holding everything that URL added to the scan. The
// frontier is kept as the links each visit put into it plus how many entries were taken,
// so that the journal only ever grows by appending. A scan killed at any moment can be
// continued from its last row; only the URL then in progress is lost.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exit_cleanup.h"
#include "base/leftover_sweeper.h"
#include "journal/journal_file.h"
#include "journal/link_list.h"
#include "journal/log_flusher.h"
#include "types/kept_options.h"
#include "types/scan_types.h"

namespace SQLite {
class Column;
class Database;
class Statement;
}  // namespace SQLite

namespace pelmox {

// One visited URL as the journal keeps it.
struct JournalVisit {
    std::string_view url;
    const StatusValue* status = nullptr;  // the status of its result row; null: no row
    bool is_file = false;
    const ScanIssue* issue = nullptr;  // null: no issue
    // Frontier entries taken so far, this URL's own included; entries put into the
    // frontier so far, the seed included. The entries of this visit are the positions
    // from the previous visit's `frontier_booked` up to its own.
    std::uint64_t frontier_taken = 0;
    std::uint64_t frontier_booked = 0;
    // Link steps from the start URL to this one; none in a journal of version 1.
    std::optional<std::uint32_t> depth{};
    std::string_view external;  // LinkList: the page's external links, in order (of a version 1
                                // journal: only those new to the scan)
    std::string_view links;     // LinkList: the page's links on the site, the booked ones marked
    // The page's failed subresources, kept with the visit; read back by read_resources().
    std::span<const FailedResource> resources{};
};

// What became of a link's fragment, as the journal keeps it.
enum class AnchorVerdict : std::uint8_t {
    pending = 0,      // the page linked has not been visited yet
    missing = 1,      // the page linked holds no element of that name
    not_checked = 2,  // no element's name, or the page linked could not be read
};

// One link's fragment kept: the page linked, the fragment, the page the link is on.
struct JournalAnchor {
    std::int64_t seq = 0;
    std::string_view target;
    std::string_view fragment;
    std::string_view page;
    AnchorVerdict verdict = AnchorVerdict::pending;
};

// What a soft-404 check asked the site before the first page, and what it got.
struct Soft404Probe {
    std::string address;       // the address that cannot exist
    std::string outcome;       // "page", "404", "status", "robots", "failed": see soft_404.h
    StatusValue status = 0;    // its probe's final status
    std::string document_url;  // where the browser's document of it ended
    std::string title;
    std::string text;
};

class ScanJournal {
public:
    // A new journal at `path` for the scan of `start_text`, whose frontier begins with
    // `seed`. A journal of this scanner that is there is replaced, unless a scan holds
    // it; any other file is left alone. Throws JournalError.
    // `kept`: the options that shape its report, kept with it.
    [[nodiscard]] static std::unique_ptr<ScanJournal> create(const std::filesystem::path& path,
                                                             const std::string& start_text,
                                                             const std::string& seed,
                                                             const KeptOptions& kept = {});
    // A new journal in a folder of its own under the system's temporary folder, removed
    // when destroyed (by the program's exit cleanup, or its sweeper if it is killed); not
    // kept safe from a crash, since nothing resumes it.
    [[nodiscard]] static std::unique_ptr<ScanJournal> create_temporary(const std::string& start_text,
                                                                       const std::string& seed,
                                                                       const KeptOptions& kept = {});

    enum class Purpose { report, resume };
    // The journal at `path`, read only: nothing is written to it and no file is created
    // beside it. For resume it is also held against any other scan, and may then be
    // made writable. Throws JournalError.
    [[nodiscard]] static std::unique_ptr<ScanJournal> open(const std::filesystem::path& path, Purpose purpose);
    // Opens a journal held for resume for writing, made the latest version; one of a
    // version that kept no options keeps `kept_if_none` from now on. Throws JournalError.
    void make_writable(const KeptOptions& kept_if_none = {});

    ~ScanJournal();
    ScanJournal(const ScanJournal&) = delete;
    ScanJournal& operator=(const ScanJournal&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] const std::string& start_text() const { return start_text_; }
    [[nodiscard]] const std::string& seed() const { return seed_; }
    // The options that shaped the scan's report; none for a journal of a version that
    // kept none.
    [[nodiscard]] const std::optional<KeptOptions>& kept_options() const { return kept_; }

    // The frontier entries taken as of the last visit; 0 before the first.
    [[nodiscard]] std::uint64_t frontier_taken();
    // Calls `each` with every visit, in visiting order. `external` is read only when
    // `with_external`; `links` only for the visits whose `frontier_booked` is above
    // `links_after` (so 0 reads them all), and is empty for the others. Throws
    // JournalError.
    void read_visits(bool with_external, std::uint64_t links_after,
                     const std::function<void(const JournalVisit&)>& each);

    // The links of the visit in progress, as the crawl loop meets them.
    void note_link(std::string_view url, bool booked) { links_.add(url, booked); }
    void note_external(std::string_view url) { external_.add(url); }
    // A URL an option kept from being visited, in a transaction of its own. Throws
    // JournalError.
    void append_skipped(std::string_view url, SkipReason reason);
    // Calls `each` with every skipped URL kept, in the order met. Throws JournalError.
    void read_skipped(const std::function<void(std::string_view url, SkipReason reason)>& each);
    // The status of the external link at `position` in the scan's list of them, in a
    // transaction of its own. Throws JournalError.
    void append_external_probe(std::uint64_t position, const StatusValue& status);
    // Calls `each` with every external link's probe kept, by position. Throws JournalError.
    void read_external_probes(const std::function<void(std::uint64_t position, const StatusValue&)>& each);
    // Calls `each` with every failed subresource kept, page by page in visiting order,
    // each page's in the order met; none in a journal older than version 4. Throws
    // JournalError.
    void read_resources(const std::function<void(FailedResource&&)>& each);
    // The names that links' fragments can lead to on the page in progress, once it was
    // read (sorted, each once; none is also a page read); written with its visit.
    void note_page_names(std::vector<std::string> names);
    // A link of the page in progress with a fragment, and its verdict; written with its visit.
    void note_anchor(std::string_view target, std::string_view fragment, AnchorVerdict verdict);
    // The verdict on an earlier page's pending link to the page in progress; written with
    // its visit.
    void note_resolved(std::int64_t seq, AnchorVerdict verdict);
    // Whether the page `url`, visited and read, holds one of `names`; none when no such
    // page was read. Throws JournalError.
    [[nodiscard]] std::optional<bool> page_has_name(std::string_view url, std::string_view name,
                                                    std::string_view decoded);
    // Calls `each` with every pending link to `target`, in the order kept. Throws JournalError.
    void read_pending_anchors(std::string_view target, const std::function<void(const JournalAnchor&)>& each);
    // Calls `each` with every link's fragment kept that was not found to hold, in the
    // order kept; none for a journal of a version before 4. Throws JournalError.
    void read_anchors(const std::function<void(const JournalAnchor&)>& each);
    // A visited page found to be the site's not-found page, and why; written with its visit.
    void note_soft_404(std::string_view why) { soft_404_why_ = std::string(why); }
    // Calls `each` with every soft 404 kept, in visiting order. Throws JournalError.
    void read_soft_404s(const std::function<void(std::string_view url, std::string_view why)>& each);
    // What the soft-404 check asked and got, in a transaction of its own. Throws JournalError.
    void append_soft_404_probe(const Soft404Probe& probe);
    // What it asked and got, if a run of the scan asked. Throws JournalError.
    [[nodiscard]] std::optional<Soft404Probe> read_soft_404_probe();
    // Writes the visit in progress, with the links, names, anchors and soft 404 noted since
    // the last one and its failed subresources, in one transaction; `visit.links` and
    // `visit.external` are ignored. Once it returns, the visit survives the end of the process, whatever ends it; a durable journal has it
    // on the disk moments later (see set_durable). Throws JournalError: the journal then
    // holds what it held before, or the disk failed to take an earlier visit.
    void append_visit(const JournalVisit& visit);

    // Whether each visit is put on the disk as soon as it is written, by a thread of the
    // journal's own, so that a crash of the machine, too, loses no more than the visit in
    // progress and at most the one just written: so for a journal that a scan may be
    // resumed from, unless a measurement fills one quickly.
    void set_durable(bool durable);

private:
    struct Lock;
    ScanJournal(std::filesystem::path path, bool temporary);
    void read_scan_row();
    void read_kept_options();
    void prepare_writing();
    void request_flush();
    // Binds with `bind`, then runs `insert` as a transaction of its own and asks for the
    // flush. Throws JournalError; no binding outlives the call either way.
    void insert_row(SQLite::Statement& insert, const std::function<void()>& bind);
    // The visit that `bind_visit` binds and its resources, in one transaction, then the
    // flush asked for. Throws JournalError.
    void insert_resources(std::int64_t visit, std::span<const FailedResource> resources);
    // Reads a status column into `status`; false when it is empty. Throws JournalError.
    [[nodiscard]] bool read_status(const SQLite::Column& column, StatusValue& status) const;
    [[nodiscard]] JournalError error(const std::string& what, const std::exception& e) const;

    std::filesystem::path path_;
    bool temporary_ = false;
    ExitCleanup on_exit_;  // a temporary journal's removal, if the program leaves first
    SweptPath folder_;     // a temporary journal's folder, removed by the sweeper if the program is killed
    std::unique_ptr<Lock> lock_;  // declared before the database: it must outlive it
    std::unique_ptr<SQLite::Database> db_;
    std::unique_ptr<SQLite::Statement> insert_visit_;
    std::unique_ptr<SQLite::Statement> insert_probe_;
    std::unique_ptr<SQLite::Statement> insert_skipped_;
    std::unique_ptr<SQLite::Statement> insert_resource_;
    std::unique_ptr<SQLite::Statement> find_page_;  // of page_has_name(), once asked
    std::unique_ptr<SQLite::Statement> find_name_;
    bool durable_ = false;
    std::unique_ptr<LogFlusher> flusher_;  // of the write-ahead log, from the first visit on
    std::string start_text_;
    std::string seed_;
    std::uint32_t version_ = 0;  // of the file as read; a new journal is of the latest
    std::optional<KeptOptions> kept_;
    std::string url_text_;  // the bound copy of the visit's URL, its room reused
    LinkListWriter links_;
    LinkListWriter external_;
    // What the visit in progress adds to the anchors' and soft 404s' tables.
    struct NotedAnchor {
        std::string target;
        std::string fragment;
        AnchorVerdict verdict;
    };
    void write_visit_notes(std::string_view url);
    [[nodiscard]] bool has_visit_notes() const;
    void clear_visit_notes();
    void bind_visit(SQLite::Statement& insert, const JournalVisit& visit);
    void insert_visit_row(SQLite::Statement& insert, const JournalVisit& visit);
    std::optional<std::vector<std::string>> page_names_;
    std::vector<NotedAnchor> anchors_;
    std::vector<std::pair<std::int64_t, AnchorVerdict>> resolved_;
    std::optional<std::string> soft_404_why_;
};

}  // namespace pelmox
