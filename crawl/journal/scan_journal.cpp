/*
 * Keeps a scan in a SQLite file, from which a report can be made or the scan continued. create(),
 * create_temporary() and open() give a journal; an opened one is read only until make_writable()
 * has brought its layout up to date and prepared the inserts. What the checks note for a page, and
 * the packed lists of its links, wait in members until append_visit() writes them with the visit's
 * row. Reads hand rows to a callback one at a time and report damage as JournalError, as they do
 * SQLite's own errors. A durable journal asks the flusher for the disk after what it appends.
 */
#include "journal/scan_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

#include "base/exit_cleanup.h"
#include "base/leftover_sweeper.h"
#include "url/url_rules.h"

namespace pelmox {
namespace {

// Marks the file as this scanner's journal in the SQLite header, so that a foreign file
// is told from a journal by reading its first bytes, before SQLite ever opens it.
constexpr std::uint32_t kApplicationId = 0x504C4A52;  // "PLJR"
// The layout below: version 1's tables, and what versions 2 to 4 add to them. A journal
// of an older version (of version 1, its visits list only the external links new to the
// scan; before version 3, it keeps no options; before version 4, no subresources and
// nothing of the anchors' and soft 404s' checks) is read as it is, and made the latest
// when a scan continues in it.
constexpr std::uint32_t kVersion = 4;
constexpr std::uint32_t kOldestVersion = 1;
// Reads compare version_ with these and not with kVersion, so that raising kVersion for a new
// layout leaves their conditions right.
constexpr std::uint32_t kVersion2 = 2;
constexpr std::uint32_t kVersion3 = 3;
constexpr std::uint32_t kVersion4 = 4;

// `status` has no declared type, so SQLite keeps a number as a number and a text as a text, which
// read_status() needs to tell them apart. SQLite gives out `seq` itself, one above the largest, so
// ordering by it gives the order of insertion. The check on `id` holds the scan table to one row.
constexpr const char* kSchema = R"sql(
CREATE TABLE scan (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    start_text TEXT NOT NULL,
    seed TEXT NOT NULL
);
CREATE TABLE visit (
    seq INTEGER PRIMARY KEY,
    url TEXT NOT NULL,
    status,
    is_file INTEGER NOT NULL,
    issue TEXT,
    issue_severity TEXT,
    frontier_taken INTEGER NOT NULL,
    frontier_booked INTEGER NOT NULL,
    external BLOB NOT NULL,
    links BLOB NOT NULL
);
)sql";
// Version 2 adds each visited URL's depth (link steps from the start URL; NULL in the
// rows of version 1), the URLs an option kept from being visited in the order met, and
// the status of each probed external link by its position in the scan's list of them.
constexpr const char* kVersion2Schema = R"sql(
ALTER TABLE visit ADD COLUMN depth INTEGER;
CREATE TABLE skipped (
    seq INTEGER PRIMARY KEY,
    url TEXT NOT NULL,
    reason INTEGER NOT NULL
);
CREATE TABLE external_probe (
    position INTEGER PRIMARY KEY,
    status NOT NULL
);
)sql";

// Version 3 adds the options that shaped the scan's report (types/kept_options.h), each
// text of an option's value in a row of its own, in order; an option at its default has
// none.
constexpr const char* kVersion3Schema = R"sql(
CREATE TABLE kept_option (
    name TEXT NOT NULL,
    seq INTEGER NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY (name, seq)
);
)sql";

// Version 4 adds what the checks need. Each page's failed subresources (--check-resources),
// by the seq of its visit, in the order met: the address asked for, its kind
// (ResourceKind) and its status as the sheet gives it. For --check-anchors and
// --detect-soft-404: the pages read and the names their elements carry, the links with a
// fragment that did not hold (or not yet: a verdict of NULL waits for the page linked),
// the pages found to be the site's not-found page, and what the soft-404 check asked
// before the first page.
constexpr const char* kVersion4Schema = R"sql(
CREATE TABLE page_resource (
    visit INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    url TEXT NOT NULL,
    kind INTEGER NOT NULL,
    status NOT NULL,
    PRIMARY KEY (visit, seq)
);
CREATE TABLE anchor_page (
    id INTEGER PRIMARY KEY,
    url TEXT NOT NULL UNIQUE
);
CREATE TABLE page_name (
    page INTEGER NOT NULL,
    name TEXT NOT NULL,
    PRIMARY KEY (page, name)
) WITHOUT ROWID;
CREATE TABLE anchor_link (
    seq INTEGER PRIMARY KEY,
    target TEXT NOT NULL,
    fragment TEXT NOT NULL,
    page TEXT NOT NULL,
    verdict INTEGER
);
CREATE INDEX anchor_link_pending ON anchor_link (target) WHERE verdict IS NULL;
CREATE TABLE soft_404 (
    seq INTEGER PRIMARY KEY,
    url TEXT NOT NULL,
    why TEXT NOT NULL
);
CREATE TABLE soft_404_probe (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    address TEXT NOT NULL,
    outcome TEXT NOT NULL,
    status NOT NULL,
    document_url TEXT NOT NULL,
    title TEXT NOT NULL,
    text TEXT NOT NULL
);
)sql";

// The columns that every read takes, the blobs last: SQLite then reads a long list of
// links only when it is asked for.
constexpr const char* kReadVisits =
    "SELECT url, status, is_file, issue, issue_severity, frontier_taken, frontier_booked, depth, external, links "
    "FROM visit ORDER BY seq";
// NULL takes the place of the depth that version 1 lacks, so that read_visits() finds the two
// blobs at columns 8 and 9 with either query.
constexpr const char* kReadVisitsOfVersion1 =
    "SELECT url, status, is_file, issue, issue_severity, frontier_taken, frontier_booked, NULL, external, links "
    "FROM visit ORDER BY seq";
// The order of the columns is the numbering that bind_visit() binds by, 1 for url to 10 for links;
// the two must change together.
constexpr const char* kInsertVisit =
    "INSERT INTO visit (url, status, is_file, issue, issue_severity, frontier_taken, frontier_booked, depth, "
    "external, links) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The position is the key, so a probe of the same link written again replaces its status instead
// of failing.
constexpr const char* kInsertProbe = "INSERT OR REPLACE INTO external_probe (position, status) VALUES (?, ?)";
constexpr const char* kInsertSkipped = "INSERT INTO skipped (url, reason) VALUES (?, ?)";
constexpr const char* kInsertResource =
    "INSERT INTO page_resource (visit, seq, url, kind, status) VALUES (?, ?, ?, ?, ?)";
// The join turns the visit's seq back into the page's URL, and leaves out a resource that has no
// visit row.
constexpr const char* kReadResources =
    "SELECT visit.url, page_resource.url, page_resource.kind, page_resource.status FROM page_resource "
    "JOIN visit ON visit.seq = page_resource.visit ORDER BY page_resource.visit, page_resource.seq";

[[nodiscard]] std::string system_message(int error) { return std::generic_category().message(error); }

// SQLite's header keeps its integers with the highest byte first, so the bytes 50 4C 4A 52 give
// 0x504C4A52 whatever the byte order of the machine.
[[nodiscard]] std::uint32_t big_endian(const unsigned char* at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Refuses, from the SQLite header read with a plain read, a file that is not a journal
// of a version this scanner reads.
void check_header(int fd, const std::filesystem::path& path)
{
    // The size of SQLite's header. A shorter file, an empty one included, is refused below as no
    // journal.
    unsigned char header[100];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    if (got < 0) throw JournalError(path, "cannot be read: " + system_message(errno));
    static constexpr char kMagic[16] = "SQLite format 3";  // with its NUL, as in the file
    if (static_cast<std::size_t>(got) < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        big_endian(header + 68) != kApplicationId)
        throw JournalError(path, "not a journal of this scanner");
    // SQLite keeps user_version at byte 60 of its header and application_id at byte 68.
    const std::uint32_t version = big_endian(header + 60);
    if (version < kOldestVersion || version > kVersion)
        throw JournalError(path, "a journal of version " + std::to_string(version) + "; this scanner reads versions " +
                                     std::to_string(kOldestVersion) + " to " + std::to_string(kVersion));
}

// A URI that opens `path` read only; `immutable` when no write-ahead log is beside it,
// so that SQLite creates none (nor its index) either. The path is percent-encoded.
[[nodiscard]] std::string read_only_uri(const std::filesystem::path& path, bool immutable)
{
    std::string uri = "file://";
    for (const char c : std::filesystem::absolute(path).string()) {
        const auto byte = static_cast<unsigned char>(c);
        // Compared as an unsigned byte: a UTF-8 byte such as 0xC3 is no ASCII letter and is
        // escaped by itself, as %C3.
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            std::strchr("/-._~", c) != nullptr) {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    // With immutable=1 SQLite takes no locks and treats the file as one that cannot change.
    return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

// The empty suffix names the journal itself. A file that is not there is passed over, as the
// result of unlink() is not looked at.
void remove_journal_files(const std::string& path) noexcept
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        // snprintf() returns the length the whole name would have, so a name that does not fit is
        // skipped rather than unlinked cut short, when it could be another file's.
        char name[4096];
        if (std::snprintf(name, sizeof name, "%s%s", path.c_str(), suffix) < static_cast<int>(sizeof name))
            ::unlink(name);
    }
}

// Numbers the texts of each option from 0: the values a and b give rows with seq 0 and 1. An
// option whose value holds no texts gives no row, and is absent when read back. Both callers run
// this inside their own transaction.
void insert_kept_options(SQLite::Database& db, const KeptOptions& kept)
{
    SQLite::Statement insert(db, "INSERT INTO kept_option (name, seq, value) VALUES (?, ?, ?)");
    for (const auto& [name, value] : kept) {
        for (std::size_t seq = 0; seq < value.size(); ++seq) {
            insert.bind(1, name);
            insert.bind(2, static_cast<std::int64_t>(seq));
            insert.bind(3, value[seq]);
            insert.exec();
            insert.reset();
        }
    }
}

void build_schema(SQLite::Database& db, const std::string& start_text, const std::string& seed,
                  const KeptOptions& kept)
{
    // If a step throws, the destructor rolls everything back, the application id included, so no
    // half-built layout can pass check_header().
    SQLite::Transaction transaction(db);
    db.exec("PRAGMA application_id = " + std::to_string(kApplicationId));
    db.exec("PRAGMA user_version = " + std::to_string(kVersion));
    db.exec(kSchema);
    db.exec(kVersion2Schema);
    db.exec(kVersion3Schema);
    db.exec(kVersion4Schema);
    SQLite::Statement insert(db, "INSERT INTO scan (id, start_text, seed) VALUES (1, ?, ?)");
    insert.bind(1, start_text);
    insert.bind(2, seed);
    insert.exec();
    insert_kept_options(db, kept);
    transaction.commit();
}

// The view points into SQLite's memory and ends with the next step or reset of the statement. The
// braces evaluate left to right, so getBytes() gives the length of the text that getText() has
// just produced.
[[nodiscard]] std::string_view text_of(const SQLite::Column& column)
{
    return {column.getText(), static_cast<std::size_t>(column.getBytes())};
}

// For an empty blob SQLite gives a null pointer and the length 0, which make an empty view, so a
// visit without links reads as an empty list. The view ends with the next step, as in text_of().
[[nodiscard]] std::string_view bytes_of(const SQLite::Column& column)
{
    return {static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes())};
}

}  // namespace

// An open descriptor of the journal file, kept as long as SQLite has the file open:
// closing any descriptor of a file drops the process's POSIX locks on it, SQLite's too.
// The descriptor may also hold the lock that keeps a second scan from the journal.
struct ScanJournal::Lock {
    // Takes over the descriptor. Copying is deleted because a second owner would close the same
    // number again, perhaps after it was given to another file.
    explicit Lock(int descriptor) : fd(descriptor) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock()
    {
        // Closing also gives up the flock() that open_checked() may have taken through this
        // descriptor.
        if (fd >= 0) ::close(fd);
    }
    int fd = -1;
};

namespace {

// Opens `path`, checks its header and, with `hold`, takes the scan's lock on it.
[[nodiscard]] int open_checked(const std::filesystem::path& path, bool hold)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw JournalError(path, "cannot be opened: " + system_message(errno));
    try {
        check_header(fd, path);
        // Taken only once the header has shown a journal. On a local Linux file system flock()
        // does not clash with the POSIX locks SQLite uses, so holding it keeps out another scan
        // but not SQLite. LOCK_NB refuses at once instead of waiting for the other scan to end.
        if (hold && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) throw JournalError(path, "in use by another scan");
            throw JournalError(path, "cannot be locked: " + system_message(errno));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    // The caller owns the descriptor from here; on each error above it is already closed or was
    // never opened.
    return fd;
}

}  // namespace

// Opens nothing: the factories fill in the members step by step. One that throws halfway destroys
// a partly filled journal, so the destructor has to cope with members that are still unset.
ScanJournal::ScanJournal(std::filesystem::path path, bool temporary) : path_(std::move(path)), temporary_(temporary)
{
}

ScanJournal::~ScanJournal()
{
    // The statements go before the database they were prepared on, since SQLite cannot fully close
    // a connection that still has statements.
    insert_visit_.reset();
    insert_probe_.reset();
    insert_skipped_.reset();
    insert_resource_.reset();
    find_page_.reset();
    find_name_.reset();
    // The flusher meets its last ask and joins its thread while the log is still in place; closing
    // the last connection may remove that file.
    flusher_.reset();
    db_.reset();
    // Last of the three: closing this descriptor while SQLite still has the file open would drop
    // SQLite's POSIX locks on it.
    lock_.reset();
    if (!temporary_) return;
    std::error_code ignored;
    // Removed before the two dismissals, so that an exit in between still finds the folder
    // registered for removal.
    std::filesystem::remove_all(folder_.path(), ignored);
    folder_.dismiss();
    on_exit_.dismiss();
}

// Joins what failed and SQLite's reason, for example "cannot be written: database is locked", to
// which JournalError adds the path. It returns the error and leaves the throw to the caller.
JournalError ScanJournal::error(const std::string& what, const std::exception& e) const
{
    return JournalError(path_, what + ": " + e.what());
}

std::unique_ptr<ScanJournal> ScanJournal::create(const std::filesystem::path& path, const std::string& start_text,
                                                 const std::string& seed, const KeptOptions& kept)
{
    std::error_code ignored;
    // symlink_status() does not follow a link, so a dangling symlink counts as existing and is
    // then refused by open_checked(), instead of SQLite creating a file at its far end.
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
        // Only a journal is replaced, and only one that no scan holds.
        const Lock old(open_checked(path, true));
        // A log or index left behind could be taken by SQLite for that of the new file, which has
        // the same name. Errors are ignored here, while failing to remove the journal itself is
        // reported.
        for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ignored);
        std::error_code removed;
        std::filesystem::remove(path, removed);
        if (removed) throw JournalError(path, "cannot be replaced: " + removed.message());
    }
    std::unique_ptr<ScanJournal> journal(new ScanJournal(path, false));
    try {
        journal->db_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Built before the write-ahead log is switched on, so that the commit writes the header
        // into the main file, where open_checked() reads it below without SQLite.
        build_schema(*journal->db_, start_text, seed, kept);
        if (journal->db_->execAndGet("PRAGMA journal_mode = WAL").getString() != "wal")
            throw SQLite::Exception("SQLite refuses its write-ahead log here");
    } catch (const SQLite::Exception& e) {
        // What was begun is no journal yet: it goes, so that a later try is not refused.
        journal->db_.reset();
        remove_journal_files(path.string());
        throw journal->error("cannot be created", e);
    }
    // Opened after SQLite has made the file, and kept until SQLite has closed it. The header just
    // written passes the same check as that of any other journal.
    journal->lock_ = std::make_unique<Lock>(open_checked(path, true));
    journal->start_text_ = start_text;
    journal->seed_ = seed;
    journal->version_ = kVersion;
    journal->kept_ = kept;
    journal->prepare_writing();
    return journal;
}

std::unique_ptr<ScanJournal> ScanJournal::create_temporary(const std::string& start_text, const std::string& seed,
                                                           const KeptOptions& kept)
{
    // A folder of its own holds the file and those SQLite puts beside it. It is made by the
    // program's sweeper, which removes it should the program be killed, as its removal at
    // a hurried exit is registered: it is never left.
    SweptPath folder;
    // Declared outside the try, like `folder`, so that both can be moved into the journal once the
    // folder is made.
    ExitCleanup on_exit;
    try {
        on_exit = ExitCleanup::after([&]() -> ExitCleanup::Undo {
            folder = SweptPath::new_temporary_folder("pelmox-journal-");
            // The path is captured by value, because this may run long after `folder` has been
            // moved into the journal.
            return [path = folder.path()] {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            };
        });
    } catch (const std::exception& e) {
        std::error_code ignored;
        // No folder was made, so there is no real name to give; the message shows the pattern in
        // its place.
        throw JournalError(std::filesystem::temp_directory_path(ignored) / "pelmox-journal-XXXXXX",
                           std::string("cannot be created: ") + e.what());
    }
    const std::filesystem::path name = folder.path() / "journal";
    std::unique_ptr<ScanJournal> journal(new ScanJournal(name, true));
    // Handed over before the database is opened: if that fails, destroying the journal removes the
    // folder, as temporary_ is set, and the catch below has nothing to clear away.
    journal->on_exit_ = std::move(on_exit);
    journal->folder_ = std::move(folder);
    try {
        journal->db_ = std::make_unique<SQLite::Database>(name, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Before the log is first used: then SQLite keeps its index in memory, not in a file.
        journal->db_->exec("PRAGMA locking_mode = EXCLUSIVE");
        // Whether the switch to the log below succeeds is not checked. prepare_writing() makes a
        // temporary journal not durable, and then request_flush() never opens the log file.
        build_schema(*journal->db_, start_text, seed, kept);
        (void)journal->db_->execAndGet("PRAGMA journal_mode = WAL");
    } catch (const SQLite::Exception& e) {
        throw journal->error("cannot be created", e);
    }
    journal->start_text_ = start_text;
    journal->seed_ = seed;
    journal->version_ = kVersion;
    journal->kept_ = kept;
    journal->prepare_writing();
    return journal;
}

std::unique_ptr<ScanJournal> ScanJournal::open(const std::filesystem::path& path, Purpose purpose)
{
    std::unique_ptr<ScanJournal> journal(new ScanJournal(path, false));
    // Only a scan that continues takes the exclusive lock, so a report can be made while a scan is
    // writing. The descriptor is kept in either case, for the sake of SQLite's locks.
    journal->lock_ = std::make_unique<Lock>(open_checked(path, purpose == Purpose::resume));
    std::error_code ignored;
    // The latest visits may be in the log alone, and an immutable opening would not look there, so
    // the log's presence decides how the file is opened.
    const bool has_log = std::filesystem::exists(path.string() + "-wal", ignored);
    try {
        journal->db_ = std::make_unique<SQLite::Database>(read_only_uri(path, !has_log),
                                                          SQLite::OPEN_READONLY | SQLite::OPEN_URI);
    } catch (const SQLite::Exception& e) {
        throw journal->error("cannot be read", e);
    }
    // Read only even for a scan that will continue: nothing in the file changes until
    // make_writable() is called.
    journal->read_scan_row();
    return journal;
}

void ScanJournal::read_scan_row()
{
    try {
        SQLite::Statement query(*db_, "SELECT start_text, seed FROM scan WHERE id = 1");
        // This JournalError is no SQLite::Exception, so it passes the catch below unwrapped. The
        // other reads throw theirs from inside the try in the same way.
        if (!query.executeStep()) throw JournalError(path_, "cannot be read: it keeps no scan");
        start_text_ = query.getColumn(0).getString();
        seed_ = query.getColumn(1).getString();
        // Asked of SQLite and not taken from the main file's header: after an upgrade the new
        // number may still be in the log alone, while the header gives the old one.
        version_ = static_cast<std::uint32_t>(db_->execAndGet("PRAGMA user_version").getInt64());
        // An older journal has no kept_option table, and the query would fail; kept_ is then left
        // as it is.
        if (version_ >= kVersion3) read_kept_options();
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

void ScanJournal::read_kept_options()
{
    KeptOptions kept;
    SQLite::Statement query(*db_, "SELECT name, seq, value FROM kept_option ORDER BY name, seq");
    while (query.executeStep()) {
        const SQLite::Column name = query.getColumn(0);
        const SQLite::Column value = query.getColumn(2);
        if (!name.isText() || !value.isText()) throw JournalError(path_, "damaged: a kept option is incomplete");
        KeptValue& texts = kept[name.getString()];
        // Rows come in order of seq, so each number must equal the count of texts gathered so far.
        // With 0, 1 and 3, the third row is refused, as 3 meets a size of 2.
        if (query.getColumn(1).getInt64() != static_cast<std::int64_t>(texts.size()))
            throw JournalError(path_, "damaged: a kept option's values are out of order");
        texts.push_back(value.getString());
    }
    // Assigned once all rows have passed, so a damaged list does not leave half of the options
    // behind.
    kept_ = std::move(kept);
}

// Turns a journal from open() into one that can be appended to. `kept_if_none` is used only for a
// journal from before version 3, which kept no options of its own.
void ScanJournal::make_writable(const KeptOptions& kept_if_none)
{
    // These were prepared on the connection that is about to close; page_has_name() prepares them
    // again on the new one when it needs them.
    find_page_.reset();
    find_name_.reset();
    db_.reset();
    try {
        // lock_ stays open across the change of connection, so a lock that open() took is not
        // given up in between.
        db_ = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE);
        // The steps add up: version 1 takes all three, version 3 only the last. The number is
        // raised in the same transaction, so a failure leaves the old tables with the old version.
        if (version_ < kVersion) {
            SQLite::Transaction transaction(*db_);
            if (version_ < kVersion2) db_->exec(kVersion2Schema);
            if (version_ < kVersion3) {
                db_->exec(kVersion3Schema);
                insert_kept_options(*db_, kept_if_none);
                kept_ = kept_if_none;
            }
            if (version_ < kVersion4) db_->exec(kVersion4Schema);
            db_->exec("PRAGMA user_version = " + std::to_string(kVersion));
            transaction.commit();
            // Raised after the commit, because the reads choose their queries, and whether to
            // query at all, by it.
            version_ = kVersion;
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be written", e);
    }
    prepare_writing();
}

void ScanJournal::prepare_writing()
{
    try {
        // Nothing is put on the disk for a journal that goes with the scan.
        set_durable(!temporary_);
        // A reader of the journal (a report made from it meanwhile) may hold the log briefly.
        db_->setBusyTimeout(5000);
        // Prepared once and run for each row. This has to follow the building or upgrading of the
        // layout, since preparing fails on a table that does not exist yet.
        insert_visit_ = std::make_unique<SQLite::Statement>(*db_, kInsertVisit);
        insert_probe_ = std::make_unique<SQLite::Statement>(*db_, kInsertProbe);
        insert_skipped_ = std::make_unique<SQLite::Statement>(*db_, kInsertSkipped);
        insert_resource_ = std::make_unique<SQLite::Statement>(*db_, kInsertResource);
    } catch (const SQLite::Exception& e) {
        throw error("cannot be written", e);
    }
}

void ScanJournal::set_durable(bool durable)
{
    try {
        // Each commit is written to the log at once; with NORMAL, SQLite itself syncs the
        // log only before a checkpoint, and the flusher does it after every visit, off the
        // crawl loop's thread: the wait for the disk (milliseconds, against the tenths of
        // a second a page takes) never slows the scan.
        db_->exec(durable ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = OFF");
    } catch (const SQLite::Exception& e) {
        throw error("cannot be written", e);
    }
    durable_ = durable;
}

std::uint64_t ScanJournal::frontier_taken()
{
    try {
        // The last visit's row carries the count reached by then, so no other row is read. A
        // journal without visits gives 0.
        SQLite::Statement query(*db_, "SELECT frontier_taken FROM visit ORDER BY seq DESC LIMIT 1");
        if (!query.executeStep()) return 0;
        const std::int64_t taken = query.getColumn(0).getInt64();
        // Checked before the cast, which would turn -1 into 18446744073709551615.
        if (taken < 0) throw JournalError(path_, "damaged: a visit took a negative count of URLs");
        return static_cast<std::uint64_t>(taken);
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

// Returns false for NULL and leaves `status` untouched. What that means is up to the caller:
// read_visits() gives a visit without a status, while the reads of probes and resources call it
// damage.
bool ScanJournal::read_status(const SQLite::Column& column, StatusValue& status) const
{
    if (column.isNull()) return false;
    if (column.isInteger()) {
        const std::int64_t code = column.getInt64();
        // SQLite's integers have 64 bits; without the check, 4294967496 would be cut to an int of
        // 200 and look like a good status.
        if (code < std::numeric_limits<int>::min() || code > std::numeric_limits<int>::max())
            throw JournalError(path_, "damaged: a status is out of range");
        status = static_cast<int>(code);
    } else if (column.isText()) {
        status = std::string(text_of(column));
    } else {
        throw JournalError(path_, "damaged: a status is neither a number nor a text");
    }
    return true;
}

// Gives the visits in order, each with views into the current row and pointers to `status` and
// `issue`, which the next row overwrites. A callback must copy what it wants to keep.
void ScanJournal::read_visits(bool with_external, std::uint64_t links_after,
                              const std::function<void(const JournalVisit&)>& each)
{
    try {
        SQLite::Statement query(*db_, version_ < kVersion2 ? kReadVisitsOfVersion1 : kReadVisits);
        StatusValue status;
        ScanIssue issue;
        while (query.executeStep()) {
            // New for each row, so that an issue or a depth does not carry over to a visit that
            // has none.
            JournalVisit visit;
            const SQLite::Column url = query.getColumn(0);
            if (!url.isText()) throw JournalError(path_, "damaged: a visit has no URL");
            visit.url = text_of(url);

            if (read_status(query.getColumn(1), status)) visit.status = &status;
            visit.is_file = query.getColumn(2).getInt() != 0;
            const SQLite::Column message = query.getColumn(3);
            // bind_visit() writes message and severity together or leaves both NULL, so the
            // message alone tells whether there is an issue.
            if (!message.isNull()) {
                issue.message = message.getString();
                issue.severity = query.getColumn(4).getString();
                visit.issue = &issue;
            }

            const std::int64_t taken = query.getColumn(5).getInt64();
            const std::int64_t booked = query.getColumn(6).getInt64();
            if (taken < 0 || booked < 1) throw JournalError(path_, "damaged: a frontier position is out of range");
            visit.frontier_taken = static_cast<std::uint64_t>(taken);
            visit.frontier_booked = static_cast<std::uint64_t>(booked);
            const SQLite::Column depth = query.getColumn(7);
            if (!depth.isNull()) {
                const std::int64_t steps = depth.getInt64();
                if (steps < 0 || steps > std::numeric_limits<std::uint32_t>::max())
                    throw JournalError(path_, "damaged: a depth is out of range");
                visit.depth = static_cast<std::uint32_t>(steps);
            }
            if (with_external) visit.external = bytes_of(query.getColumn(8));
            // With `links_after` at 500, a visit that booked up to 500 comes without its links and
            // one at 501 with them. With 0 each visit has them, as booked is at least 1.
            if (visit.frontier_booked > links_after) visit.links = bytes_of(query.getColumn(9));
            each(visit);
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    } catch (const LinkListError& e) {
        // The callback may unpack the lists it is given, so one that is cut short shows up here
        // and is reported as damage to this journal.
        throw JournalError(path_, std::string("damaged: ") + e.what());
    }
}

void ScanJournal::append_visit(const JournalVisit& visit)
{
    SQLite::Statement& insert = *insert_visit_;
    // A visit with neither notes nor failed resources takes the shorter way through insert_row(),
    // whose single statement is a transaction in itself.
    if (has_visit_notes() || !visit.resources.empty()) {
        // The visit and what it adds to the checks' tables go in one transaction.
        try {
            SQLite::Transaction transaction(*db_);
            write_visit_notes(visit.url);
            insert_visit_row(insert, visit);
            // The last row id is the seq of the visit just inserted. It is read before any
            // resource goes in, as each insert changes it, and the notes were written earlier for
            // the same reason.
            if (!visit.resources.empty()) insert_resources(db_->getLastInsertRowid(), visit.resources);
            transaction.commit();
        } catch (const SQLite::Exception& e) {
            // Leaving the try has already rolled the transaction back. The statements are reset
            // and lose their pointers into the caller's strings, so that the next visit can use
            // them.
            insert.tryReset();
            insert.clearBindings();
            insert_resource_->tryReset();
            insert_resource_->clearBindings();
            clear_visit_notes();
            throw error("cannot be written", e);
        }
        clear_visit_notes();
        // An error thrown from here comes after the commit: the visit is in the journal all the
        // same.
        request_flush();
        return;
    }
    insert_row(insert, [&] { bind_visit(insert, visit); });
    // Emptied only now, because SQLite was given pointers to these bytes and no copy.
    links_.clear();
    external_.clear();
}

void ScanJournal::insert_resources(std::int64_t visit, std::span<const FailedResource> resources)
{
    SQLite::Statement& resource = *insert_resource_;
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const FailedResource& failed = resources[i];
        resource.bind(1, visit);
        // Numbered from 0 within the visit, which together with the visit's seq makes the key and
        // keeps the order met.
        resource.bind(2, static_cast<std::int64_t>(i));
        resource.bindNoCopy(3, failed.url);
        // The enumerator's number is what the file keeps, so renumbering ResourceKind would change
        // the meaning of journals already written.
        resource.bind(4, static_cast<int>(failed.kind));
        if (const int* code = std::get_if<int>(&failed.status)) resource.bind(5, *code);
        else resource.bindNoCopy(5, std::get<std::string>(failed.status));
        resource.exec();
        resource.reset();
        resource.clearBindings();
    }
}

void ScanJournal::read_resources(const std::function<void(FailedResource&&)>& each)
{
    if (version_ < kVersion4) return;
    try {
        SQLite::Statement query(*db_, kReadResources);
        while (query.executeStep()) {
            const SQLite::Column page = query.getColumn(0);
            const SQLite::Column url = query.getColumn(1);
            const int kind = query.getColumn(2).getInt();
            FailedResource resource;
            // `other` serves as the highest kind; one added after it would be refused here as
            // damage unless this bound moves too.
            if (!page.isText() || !url.isText() || kind < 0 || kind > static_cast<int>(ResourceKind::other) ||
                !read_status(query.getColumn(3), resource.status))
                throw JournalError(path_, "damaged: a page's resource is incomplete");
            // Copied, unlike the views that read_visits() gives, so the resource can be kept after
            // the next row is read.
            resource.page = page.getString();
            resource.url = url.getString();
            resource.kind = static_cast<ResourceKind>(kind);
            each(std::move(resource));
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

// Does the work of insert_row() without its catch and its flush, as append_visit() does both once
// for the whole transaction.
void ScanJournal::insert_visit_row(SQLite::Statement& insert, const JournalVisit& visit)
{
    bind_visit(insert, visit);
    insert.exec();
    insert.reset();
    insert.clearBindings();
    links_.clear();
    external_.clear();
}

void ScanJournal::bind_visit(SQLite::Statement& insert, const JournalVisit& visit)
{
    // Kept in a member because bindNoCopy() stores only a pointer: a local string would be gone
    // before the caller runs the insert.
    url_text_.assign(visit.url);
    insert.bindNoCopy(1, url_text_);
    // bind() with an index alone binds NULL, here and below.
    if (!visit.status) insert.bind(2);
    else if (const int* code = std::get_if<int>(visit.status)) insert.bind(2, *code);
    else insert.bindNoCopy(2, std::get<std::string>(*visit.status));
    insert.bind(3, visit.is_file ? 1 : 0);
    if (visit.issue) {
        insert.bindNoCopy(4, visit.issue->message);
        insert.bindNoCopy(5, visit.issue->severity);
    } else {
        insert.bind(4);
        insert.bind(5);
    }
    insert.bind(6, static_cast<std::int64_t>(visit.frontier_taken));
    insert.bind(7, static_cast<std::int64_t>(visit.frontier_booked));
    if (visit.depth) insert.bind(8, static_cast<std::int64_t>(*visit.depth));
    else insert.bind(8);
    // The lists come from the journal's own writers; visit.links and visit.external are filled by
    // reading and ignored here. An empty list still has a non-null pointer, so it is stored as an
    // empty blob and not as NULL, which the column refuses.
    insert.bindNoCopy(9, external_.bytes().data(), static_cast<int>(external_.bytes().size()));
    insert.bindNoCopy(10, links_.bytes().data(), static_cast<int>(links_.bytes().size()));
}

bool ScanJournal::has_visit_notes() const
{
    // Names that were noted but are none still count: the page must get its anchor_page row, or
    // page_has_name() would take it for a page not yet read.
    return page_names_ || !anchors_.empty() || !resolved_.empty() || soft_404_why_;
}

void ScanJournal::clear_visit_notes()
{
    page_names_.reset();
    anchors_.clear();
    resolved_.clear();
    soft_404_why_.reset();
}

// Runs inside the transaction of append_visit() and catches nothing, so a failure at any step
// undoes the visit and its notes together.
void ScanJournal::write_visit_notes(std::string_view url)
{
    const std::string page(url);
    if (page_names_) {
        SQLite::Statement add_page(*db_, "INSERT OR IGNORE INTO anchor_page (url) VALUES (?)");
        add_page.bind(1, page);
        add_page.exec();
        // Looked up rather than taken from the last row id: if the page was there already, nothing
        // was inserted and that id would be another row's.
        SQLite::Statement id(*db_, "SELECT id FROM anchor_page WHERE url = ?");
        id.bind(1, page);
        if (!id.executeStep()) throw SQLite::Exception("a page read was not kept");
        const std::int64_t page_id = id.getColumn(0).getInt64();
        // A name may be carried by several elements: a, b and a again give two rows.
        SQLite::Statement add_name(*db_, "INSERT OR IGNORE INTO page_name (page, name) VALUES (?, ?)");
        for (const std::string& name : *page_names_) {
            add_name.bind(1, page_id);
            add_name.bindNoCopy(2, name);
            add_name.exec();
            add_name.reset();
        }
    }
    if (!anchors_.empty()) {
        SQLite::Statement add(*db_, "INSERT INTO anchor_link (target, fragment, page, verdict) VALUES (?, ?, ?, ?)");
        for (const NotedAnchor& anchor : anchors_) {
            add.bindNoCopy(1, anchor.target);
            add.bindNoCopy(2, anchor.fragment);
            add.bindNoCopy(3, page);
            // Pending is stored as NULL, which the partial index and read_pending_anchors() look
            // for; the other verdicts are stored as their numbers.
            if (anchor.verdict == AnchorVerdict::pending) add.bind(4);
            else add.bind(4, static_cast<int>(anchor.verdict));
            add.exec();
            add.reset();
        }
    }
    if (!resolved_.empty()) {
        // A pending link that holds is of no more interest; the others keep their verdict.
        SQLite::Statement drop(*db_, "DELETE FROM anchor_link WHERE seq = ?");
        SQLite::Statement judge(*db_, "UPDATE anchor_link SET verdict = ? WHERE seq = ?");
        for (const auto& [seq, verdict] : resolved_) {
            // In this list `pending` stands for a link that turned out to hold, so its row is
            // deleted. Another verdict replaces the NULL.
            if (verdict == AnchorVerdict::pending) {
                drop.bind(1, seq);
                drop.exec();
                drop.reset();
            } else {
                judge.bind(1, static_cast<int>(verdict));
                judge.bind(2, seq);
                judge.exec();
                judge.reset();
            }
        }
    }
    if (soft_404_why_) {
        SQLite::Statement add(*db_, "INSERT INTO soft_404 (url, why) VALUES (?, ?)");
        add.bind(1, page);
        add.bind(2, *soft_404_why_);
        add.exec();
    }
}

// Replaces names noted earlier for the same visit. Like the other notes, they reach the database
// only with append_visit().
void ScanJournal::note_page_names(std::vector<std::string> names) { page_names_ = std::move(names); }

// Copies both texts, since the views may be gone by the time the visit is appended.
void ScanJournal::note_anchor(std::string_view target, std::string_view fragment, AnchorVerdict verdict)
{
    anchors_.push_back({std::string(target), std::string(fragment), verdict});
}

// `seq` is that of a row given by read_pending_anchors(). Collecting it here lets that callback
// settle a link without changing the table under the running query.
void ScanJournal::note_resolved(std::int64_t seq, AnchorVerdict verdict) { resolved_.emplace_back(seq, verdict); }

// Has three answers: true or false for a page whose names are kept, and none when the page has not
// been read or the journal is too old to tell. Names still waiting for append_visit() are not
// seen.
std::optional<bool> ScanJournal::page_has_name(std::string_view url, std::string_view name, std::string_view decoded)
{
    if (version_ < kVersion4) return std::nullopt;
    // Prepared once: a page can link to hundreds of fragments of pages read before.
    try {
        if (!find_page_) find_page_ = std::make_unique<SQLite::Statement>(*db_, "SELECT id FROM anchor_page WHERE url = ?");
        if (!find_name_)
            find_name_ = std::make_unique<SQLite::Statement>(
                *db_, "SELECT 1 FROM page_name WHERE page = ? AND name IN (?, ?)");
        SQLite::Statement& page = *find_page_;
        SQLite::Statement& found = *find_name_;
        // SQLite refuses to bind to a statement that was stepped and not reset.
        page.reset();
        // bind() copies the text, so a temporary string will do; bindNoCopy() would be left with a
        // dangling pointer.
        page.bind(1, std::string(url));
        if (!page.executeStep()) return std::nullopt;
        const std::int64_t id = page.getColumn(0).getInt64();
        // Reset as soon as the id is read, because a statement left on a row keeps its read
        // transaction open, which can hold back a checkpoint of the log.
        page.reset();
        found.reset();
        found.bind(1, id);
        found.bind(2, std::string(name));
        // Either spelling is enough: for the fragment "a%20b" decoded to "a b", an element with
        // one name or the other makes the link hold.
        found.bind(3, std::string(decoded));
        const bool holds = found.executeStep();
        found.reset();
        return holds;
    } catch (const SQLite::Exception& e) {
        if (find_page_) find_page_->tryReset();
        if (find_name_) find_name_->tryReset();
        throw error("cannot be read", e);
    }
}

namespace {

// Reads anchor_link rows of `query` (seq, target, fragment, page, verdict) into `each`.
void read_anchor_rows(SQLite::Statement& query, const std::filesystem::path& path,
                      const std::function<void(const JournalAnchor&)>& each)
{
    while (query.executeStep()) {
        JournalAnchor anchor;
        anchor.seq = query.getColumn(0).getInt64();
        const SQLite::Column target = query.getColumn(1), fragment = query.getColumn(2), page = query.getColumn(3);
        const SQLite::Column verdict = query.getColumn(4);
        if (!target.isText() || !fragment.isText() || !page.isText())
            throw JournalError(path, "damaged: a link's fragment is incomplete");
        if (!verdict.isNull()) {
            const int value = verdict.getInt();
            // Pending is written as NULL and never as a number, so its number is refused here like
            // an unknown one.
            if (value != static_cast<int>(AnchorVerdict::missing) && value != static_cast<int>(AnchorVerdict::not_checked))
                throw JournalError(path, "damaged: a link's fragment has no verdict it could have");
            anchor.verdict = static_cast<AnchorVerdict>(value);
        }
        // These three views end with the next step, so the callback must copy what it keeps.
        anchor.target = text_of(target);
        anchor.fragment = text_of(fragment);
        anchor.page = text_of(page);
        each(anchor);
    }
}

}  // namespace

void ScanJournal::read_pending_anchors(std::string_view target, const std::function<void(const JournalAnchor&)>& each)
{
    if (version_ < kVersion4) return;
    try {
        // The condition on the verdict matches that of the index anchor_link_pending, so looking
        // up one page does not go through the links already settled.
        SQLite::Statement query(*db_, "SELECT seq, target, fragment, page, verdict FROM anchor_link "
                                      "WHERE target = ? AND verdict IS NULL ORDER BY seq");
        query.bind(1, std::string(target));
        read_anchor_rows(query, path_, each);
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

void ScanJournal::read_anchors(const std::function<void(const JournalAnchor&)>& each)
{
    if (version_ < kVersion4) return;
    try {
        // Links still pending come too, so the caller has to decide what a link without a verdict
        // means.
        SQLite::Statement query(*db_, "SELECT seq, target, fragment, page, verdict FROM anchor_link ORDER BY seq");
        read_anchor_rows(query, path_, each);
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

void ScanJournal::read_soft_404s(const std::function<void(std::string_view url, std::string_view why)>& each)
{
    if (version_ < kVersion4) return;
    try {
        SQLite::Statement query(*db_, "SELECT url, why FROM soft_404 ORDER BY seq");
        while (query.executeStep()) {
            const SQLite::Column url = query.getColumn(0), why = query.getColumn(1);
            if (!url.isText() || !why.isText()) throw JournalError(path_, "damaged: a soft 404 is incomplete");
            each(text_of(url), text_of(why));
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

void ScanJournal::append_soft_404_probe(const Soft404Probe& probe)
{
    try {
        // The table holds a single row, so a probe written again replaces the one before.
        SQLite::Statement insert(*db_, "INSERT OR REPLACE INTO soft_404_probe "
                                       "(id, address, outcome, status, document_url, title, text) "
                                       "VALUES (1, ?, ?, ?, ?, ?, ?)");
        insert.bind(1, probe.address);
        insert.bind(2, probe.outcome);
        if (const int* code = std::get_if<int>(&probe.status)) insert.bind(3, *code);
        else insert.bind(3, std::get<std::string>(probe.status));
        insert.bind(4, probe.document_url);
        insert.bind(5, probe.title);
        insert.bind(6, probe.text);
        insert.exec();
    } catch (const SQLite::Exception& e) {
        throw error("cannot be written", e);
    }
    request_flush();
}

std::optional<Soft404Probe> ScanJournal::read_soft_404_probe()
{
    if (version_ < kVersion4) return std::nullopt;
    try {
        SQLite::Statement query(*db_, "SELECT address, outcome, status, document_url, title, text "
                                      "FROM soft_404_probe WHERE id = 1");
        // No row means that no probe was kept, which is not damage.
        if (!query.executeStep()) return std::nullopt;
        Soft404Probe probe;
        // Column 2 is left out, as it holds the status, which may be a number; read_status()
        // checks it below.
        for (int i : {0, 1, 3, 4, 5})
            if (!query.getColumn(i).isText()) throw JournalError(path_, "damaged: the soft-404 check is incomplete");
        probe.address = query.getColumn(0).getString();
        probe.outcome = query.getColumn(1).getString();
        if (!read_status(query.getColumn(2), probe.status))
            throw JournalError(path_, "damaged: the soft-404 check is incomplete");
        probe.document_url = query.getColumn(3).getString();
        probe.title = query.getColumn(4).getString();
        probe.text = query.getColumn(5).getString();
        return probe;
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

void ScanJournal::request_flush()
{
    if (!durable_) return;
    // Made at the first flush, after something was written, because LogFlusher needs the log to
    // exist. SQLite reuses that file after a checkpoint, so one descriptor serves until the
    // journal closes.
    if (!flusher_) flusher_ = std::make_unique<LogFlusher>(path_.string() + "-wal");
    flusher_->request();
}

void ScanJournal::read_external_probes(const std::function<void(std::uint64_t, const StatusValue&)>& each)
{
    if (version_ < kVersion2) return;
    try {
        // Positions may have gaps, as a link that was not probed has no row, so each status is
        // given with its position.
        SQLite::Statement query(*db_, "SELECT position, status FROM external_probe ORDER BY position");
        StatusValue status;
        while (query.executeStep()) {
            const std::int64_t position = query.getColumn(0).getInt64();
            if (position < 0 || !read_status(query.getColumn(1), status))
                throw JournalError(path_, "damaged: an external link's probe is incomplete");
            each(static_cast<std::uint64_t>(position), status);
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

void ScanJournal::read_skipped(const std::function<void(std::string_view url, SkipReason reason)>& each)
{
    if (version_ < kVersion2) return;
    try {
        SQLite::Statement query(*db_, "SELECT url, reason FROM skipped ORDER BY seq");
        while (query.executeStep()) {
            const SQLite::Column url = query.getColumn(0);
            const int reason = query.getColumn(1).getInt();
            // `max_depth` is taken as the highest reason. The numbers are part of the file, so a
            // new reason has to go after it and move this bound.
            if (!url.isText() || reason < 0 || reason > static_cast<int>(SkipReason::max_depth))
                throw JournalError(path_, "damaged: a skipped URL is incomplete");
            each(text_of(url), static_cast<SkipReason>(reason));
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

// `bind` runs inside the try, so that a failure in it is handled like one of the insert. What it
// binds without a copy must live until the insert has run.
void ScanJournal::insert_row(SQLite::Statement& insert, const std::function<void()>& bind)
{
    try {
        bind();
        // One statement: SQLite commits it as a transaction of its own.
        insert.exec();
        // No bound pointer outlives this call.
        insert.reset();
        insert.clearBindings();
    } catch (const SQLite::Exception& e) {
        // Resetting a failed statement reports its error again, and reset() would throw that from
        // inside the handler; tryReset() only returns it.
        insert.tryReset();
        insert.clearBindings();
        throw error("cannot be written", e);
    }
    request_flush();
}

void ScanJournal::append_skipped(std::string_view url, SkipReason reason)
{
    SQLite::Statement& insert = *insert_skipped_;
    insert_row(insert, [&] {
        url_text_.assign(url);
        insert.bindNoCopy(1, url_text_);
        insert.bind(2, static_cast<int>(reason));
    });
}

void ScanJournal::append_external_probe(std::uint64_t position, const StatusValue& status)
{
    SQLite::Statement& insert = *insert_probe_;
    insert_row(insert, [&] {
        insert.bind(1, static_cast<std::int64_t>(position));
        if (const int* code = std::get_if<int>(&status)) insert.bind(2, *code);
        else insert.bindNoCopy(2, std::get<std::string>(status));
    });
}

std::string journal_start_text(const std::filesystem::path& path)
{
    // Opened as for a report, without the scan's lock, so it also works while a scan is writing to
    // the journal.
    return ScanJournal::open(path, ScanJournal::Purpose::report)->start_text();
}

JournalHead read_journal_head(const std::filesystem::path& path)
{
    const std::unique_ptr<ScanJournal> journal = ScanJournal::open(path, ScanJournal::Purpose::report);
    return {journal->start_text(), journal->kept_options()};
}

void check_resumed_start(const std::filesystem::path& path, const std::string& kept, const std::string& start_text)
{
    // Compared in normalised form, so that two spellings of one address count as the same scan;
    // the message shows both as they were given.
    if (normalize_url(start_text) != normalize_url(kept))
        throw JournalError(path, "the journal keeps a scan of " + kept + ", not of " + start_text);
}

}  // namespace pelmox
