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
// scan; before version 3, it keeps no options; before version 4, no subresources) is
// read as it is, and made the latest when a scan continues in it.
constexpr std::uint32_t kVersion = 4;
constexpr std::uint32_t kOldestVersion = 1;
constexpr std::uint32_t kVersion2 = 2;
constexpr std::uint32_t kVersion3 = 3;
constexpr std::uint32_t kVersion4 = 4;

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

// Version 4 adds each page's failed subresources (--check-resources), by the seq of its
// visit, in the order met: the address asked for, its kind (ResourceKind) and its status
// as the sheet gives it.
constexpr const char* kVersion4Schema = R"sql(
CREATE TABLE page_resource (
    visit INTEGER NOT NULL,
    seq INTEGER NOT NULL,
    url TEXT NOT NULL,
    kind INTEGER NOT NULL,
    status NOT NULL,
    PRIMARY KEY (visit, seq)
);
)sql";

// The columns that every read takes, the blobs last: SQLite then reads a long list of
// links only when it is asked for.
constexpr const char* kReadVisits =
    "SELECT url, status, is_file, issue, issue_severity, frontier_taken, frontier_booked, depth, external, links "
    "FROM visit ORDER BY seq";
constexpr const char* kReadVisitsOfVersion1 =
    "SELECT url, status, is_file, issue, issue_severity, frontier_taken, frontier_booked, NULL, external, links "
    "FROM visit ORDER BY seq";
constexpr const char* kInsertVisit =
    "INSERT INTO visit (url, status, is_file, issue, issue_severity, frontier_taken, frontier_booked, depth, "
    "external, links) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr const char* kInsertProbe = "INSERT OR REPLACE INTO external_probe (position, status) VALUES (?, ?)";
constexpr const char* kInsertSkipped = "INSERT INTO skipped (url, reason) VALUES (?, ?)";
constexpr const char* kInsertResource =
    "INSERT INTO page_resource (visit, seq, url, kind, status) VALUES (?, ?, ?, ?, ?)";
constexpr const char* kReadResources =
    "SELECT visit.url, page_resource.url, page_resource.kind, page_resource.status FROM page_resource "
    "JOIN visit ON visit.seq = page_resource.visit ORDER BY page_resource.visit, page_resource.seq";

[[nodiscard]] std::string system_message(int error) { return std::generic_category().message(error); }

[[nodiscard]] std::uint32_t big_endian(const unsigned char* at)
{
    return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) | at[3];
}

// Refuses, from the SQLite header read with a plain read, a file that is not a journal
// of a version this scanner reads.
void check_header(int fd, const std::filesystem::path& path)
{
    unsigned char header[100];
    const ssize_t got = ::pread(fd, header, sizeof header, 0);
    if (got < 0) throw JournalError(path, "cannot be read: " + system_message(errno));
    static constexpr char kMagic[16] = "SQLite format 3";  // with its NUL, as in the file
    if (static_cast<std::size_t>(got) < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        big_endian(header + 68) != kApplicationId)
        throw JournalError(path, "not a journal of this scanner");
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
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            std::strchr("/-._~", c) != nullptr) {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

void remove_journal_files(const std::string& path) noexcept
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        char name[4096];
        if (std::snprintf(name, sizeof name, "%s%s", path.c_str(), suffix) < static_cast<int>(sizeof name))
            ::unlink(name);
    }
}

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

[[nodiscard]] std::string_view text_of(const SQLite::Column& column)
{
    return {column.getText(), static_cast<std::size_t>(column.getBytes())};
}

[[nodiscard]] std::string_view bytes_of(const SQLite::Column& column)
{
    return {static_cast<const char*>(column.getBlob()), static_cast<std::size_t>(column.getBytes())};
}

}  // namespace

// An open descriptor of the journal file, kept as long as SQLite has the file open:
// closing any descriptor of a file drops the process's POSIX locks on it, SQLite's too.
// The descriptor may also hold the lock that keeps a second scan from the journal.
struct ScanJournal::Lock {
    explicit Lock(int descriptor) : fd(descriptor) {}
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    ~Lock()
    {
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
        if (hold && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) throw JournalError(path, "in use by another scan");
            throw JournalError(path, "cannot be locked: " + system_message(errno));
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    return fd;
}

}  // namespace

ScanJournal::ScanJournal(std::filesystem::path path, bool temporary) : path_(std::move(path)), temporary_(temporary)
{
}

ScanJournal::~ScanJournal()
{
    insert_visit_.reset();
    insert_probe_.reset();
    insert_skipped_.reset();
    insert_resource_.reset();
    flusher_.reset();
    db_.reset();
    lock_.reset();
    if (!temporary_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_.path(), ignored);
    folder_.dismiss();
    on_exit_.dismiss();
}

JournalError ScanJournal::error(const std::string& what, const std::exception& e) const
{
    return JournalError(path_, what + ": " + e.what());
}

std::unique_ptr<ScanJournal> ScanJournal::create(const std::filesystem::path& path, const std::string& start_text,
                                                 const std::string& seed, const KeptOptions& kept)
{
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored))) {
        // Only a journal is replaced, and only one that no scan holds.
        const Lock old(open_checked(path, true));
        for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(path.string() + suffix, ignored);
        std::error_code removed;
        std::filesystem::remove(path, removed);
        if (removed) throw JournalError(path, "cannot be replaced: " + removed.message());
    }
    std::unique_ptr<ScanJournal> journal(new ScanJournal(path, false));
    try {
        journal->db_ = std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        build_schema(*journal->db_, start_text, seed, kept);
        if (journal->db_->execAndGet("PRAGMA journal_mode = WAL").getString() != "wal")
            throw SQLite::Exception("SQLite refuses its write-ahead log here");
    } catch (const SQLite::Exception& e) {
        // What was begun is no journal yet: it goes, so that a later try is not refused.
        journal->db_.reset();
        remove_journal_files(path.string());
        throw journal->error("cannot be created", e);
    }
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
    ExitCleanup on_exit;
    try {
        on_exit = ExitCleanup::after([&]() -> ExitCleanup::Undo {
            folder = SweptPath::new_temporary_folder("pelmox-journal-");
            return [path = folder.path()] {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            };
        });
    } catch (const std::exception& e) {
        std::error_code ignored;
        throw JournalError(std::filesystem::temp_directory_path(ignored) / "pelmox-journal-XXXXXX",
                           std::string("cannot be created: ") + e.what());
    }
    const std::filesystem::path name = folder.path() / "journal";
    std::unique_ptr<ScanJournal> journal(new ScanJournal(name, true));
    journal->on_exit_ = std::move(on_exit);
    journal->folder_ = std::move(folder);
    try {
        journal->db_ = std::make_unique<SQLite::Database>(name, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Before the log is first used: then SQLite keeps its index in memory, not in a file.
        journal->db_->exec("PRAGMA locking_mode = EXCLUSIVE");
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
    journal->lock_ = std::make_unique<Lock>(open_checked(path, purpose == Purpose::resume));
    std::error_code ignored;
    const bool has_log = std::filesystem::exists(path.string() + "-wal", ignored);
    try {
        journal->db_ = std::make_unique<SQLite::Database>(read_only_uri(path, !has_log),
                                                          SQLite::OPEN_READONLY | SQLite::OPEN_URI);
    } catch (const SQLite::Exception& e) {
        throw journal->error("cannot be read", e);
    }
    journal->read_scan_row();
    return journal;
}

void ScanJournal::read_scan_row()
{
    try {
        SQLite::Statement query(*db_, "SELECT start_text, seed FROM scan WHERE id = 1");
        if (!query.executeStep()) throw JournalError(path_, "cannot be read: it keeps no scan");
        start_text_ = query.getColumn(0).getString();
        seed_ = query.getColumn(1).getString();
        version_ = static_cast<std::uint32_t>(db_->execAndGet("PRAGMA user_version").getInt64());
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
        if (query.getColumn(1).getInt64() != static_cast<std::int64_t>(texts.size()))
            throw JournalError(path_, "damaged: a kept option's values are out of order");
        texts.push_back(value.getString());
    }
    kept_ = std::move(kept);
}

void ScanJournal::make_writable(const KeptOptions& kept_if_none)
{
    db_.reset();
    try {
        db_ = std::make_unique<SQLite::Database>(path_, SQLite::OPEN_READWRITE);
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
        SQLite::Statement query(*db_, "SELECT frontier_taken FROM visit ORDER BY seq DESC LIMIT 1");
        if (!query.executeStep()) return 0;
        const std::int64_t taken = query.getColumn(0).getInt64();
        if (taken < 0) throw JournalError(path_, "damaged: a visit took a negative count of URLs");
        return static_cast<std::uint64_t>(taken);
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

bool ScanJournal::read_status(const SQLite::Column& column, StatusValue& status) const
{
    if (column.isNull()) return false;
    if (column.isInteger()) {
        const std::int64_t code = column.getInt64();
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

void ScanJournal::read_visits(bool with_external, std::uint64_t links_after,
                              const std::function<void(const JournalVisit&)>& each)
{
    try {
        SQLite::Statement query(*db_, version_ < kVersion2 ? kReadVisitsOfVersion1 : kReadVisits);
        StatusValue status;
        ScanIssue issue;
        while (query.executeStep()) {
            JournalVisit visit;
            const SQLite::Column url = query.getColumn(0);
            if (!url.isText()) throw JournalError(path_, "damaged: a visit has no URL");
            visit.url = text_of(url);

            if (read_status(query.getColumn(1), status)) visit.status = &status;
            visit.is_file = query.getColumn(2).getInt() != 0;
            const SQLite::Column message = query.getColumn(3);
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
            if (visit.frontier_booked > links_after) visit.links = bytes_of(query.getColumn(9));
            each(visit);
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    } catch (const LinkListError& e) {
        throw JournalError(path_, std::string("damaged: ") + e.what());
    }
}

void ScanJournal::append_visit(const JournalVisit& visit)
{
    SQLite::Statement& insert = *insert_visit_;
    const auto bind_visit = [&] {
        url_text_.assign(visit.url);
        insert.bindNoCopy(1, url_text_);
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
        insert.bindNoCopy(9, external_.bytes().data(), static_cast<int>(external_.bytes().size()));
        insert.bindNoCopy(10, links_.bytes().data(), static_cast<int>(links_.bytes().size()));
    };
    if (visit.resources.empty()) insert_row(insert, bind_visit);
    else insert_with_resources(bind_visit, visit.resources);
    links_.clear();
    external_.clear();
}

void ScanJournal::insert_with_resources(const std::function<void()>& bind_visit,
                                        std::span<const FailedResource> resources)
{
    SQLite::Statement& visit = *insert_visit_;
    SQLite::Statement& resource = *insert_resource_;
    try {
        SQLite::Transaction transaction(*db_);
        bind_visit();
        visit.exec();
        visit.reset();
        visit.clearBindings();
        const std::int64_t seq = db_->getLastInsertRowid();
        for (std::size_t i = 0; i < resources.size(); ++i) {
            const FailedResource& failed = resources[i];
            resource.bind(1, seq);
            resource.bind(2, static_cast<std::int64_t>(i));
            resource.bindNoCopy(3, failed.url);
            resource.bind(4, static_cast<int>(failed.kind));
            if (const int* code = std::get_if<int>(&failed.status)) resource.bind(5, *code);
            else resource.bindNoCopy(5, std::get<std::string>(failed.status));
            resource.exec();
            resource.reset();
            resource.clearBindings();
        }
        transaction.commit();
    } catch (const SQLite::Exception& e) {
        visit.tryReset();
        visit.clearBindings();
        resource.tryReset();
        resource.clearBindings();
        throw error("cannot be written", e);
    }
    request_flush();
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
            if (!page.isText() || !url.isText() || kind < 0 || kind > static_cast<int>(ResourceKind::other) ||
                !read_status(query.getColumn(3), resource.status))
                throw JournalError(path_, "damaged: a page's resource is incomplete");
            resource.page = page.getString();
            resource.url = url.getString();
            resource.kind = static_cast<ResourceKind>(kind);
            each(std::move(resource));
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

void ScanJournal::request_flush()
{
    if (!durable_) return;
    if (!flusher_) flusher_ = std::make_unique<LogFlusher>(path_.string() + "-wal");
    flusher_->request();
}

void ScanJournal::read_external_probes(const std::function<void(std::uint64_t, const StatusValue&)>& each)
{
    if (version_ < kVersion2) return;
    try {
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
            if (!url.isText() || reason < 0 || reason > static_cast<int>(SkipReason::max_depth))
                throw JournalError(path_, "damaged: a skipped URL is incomplete");
            each(text_of(url), static_cast<SkipReason>(reason));
        }
    } catch (const SQLite::Exception& e) {
        throw error("cannot be read", e);
    }
}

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
    return ScanJournal::open(path, ScanJournal::Purpose::report)->start_text();
}

JournalHead read_journal_head(const std::filesystem::path& path)
{
    const std::unique_ptr<ScanJournal> journal = ScanJournal::open(path, ScanJournal::Purpose::report);
    return {journal->start_text(), journal->kept_options()};
}

void check_resumed_start(const std::filesystem::path& path, const std::string& kept, const std::string& start_text)
{
    if (normalize_url(start_text) != normalize_url(kept))
        throw JournalError(path, "the journal keeps a scan of " + kept + ", not of " + start_text);
}

}  // namespace pelmox
