// Files that pelmox-scan must refuse as journals, with exit status 2, leaving them byte
// for byte as they were and creating nothing beside them: files that are not journals,
// journals of another version, damaged journals, and journals held by another scan.
// No browser is needed: every one is refused before a scan would begin.

#include <gtest/gtest.h>
#include <unistd.h>

#include <SQLiteCpp/Database.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "engine/scan_engine.h"
#include "journal/scan_journal.h"
#include "scan_process.h"
#include "temp_dir.h"

namespace pelmox {
namespace {

constexpr int kExitUsage = 2;
const std::string kStart = "http://127.0.0.1:9/";
// What version 4 added, dropped to make a journal of an older version from a new one.
constexpr const char* kDropVersion4Tables = "DROP TABLE page_resource; DROP TABLE anchor_page; DROP TABLE page_name;"
                                            "DROP TABLE anchor_link; DROP TABLE soft_404; DROP TABLE soft_404_probe;";

std::string bytes_of(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A journal of `visits` visited URLs, each with a few links, closed as a finished scan
// leaves it.
void make_journal(const std::filesystem::path& file, int visits)
{
    const std::unique_ptr<ScanJournal> journal = ScanJournal::create(file, kStart, "http://127.0.0.1:9");
    const StatusValue ok = 200;
    for (int i = 0; i < visits; ++i) {
        const std::string url = "http://127.0.0.1:9/page-" + std::to_string(i);
        journal->note_link("http://127.0.0.1:9/page-" + std::to_string(i + 1), true);
        journal->note_link(url, false);
        journal->note_external("http://elsewhere.test/" + std::to_string(i));
        JournalVisit visit;
        visit.url = url;
        visit.status = &ok;
        visit.frontier_taken = static_cast<std::uint64_t>(i) + 1;
        visit.frontier_booked = static_cast<std::uint64_t>(i) + 2;
        journal->append_visit(visit);
    }
}

struct RefusedFile {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
};

void PrintTo(const RefusedFile& c, std::ostream* out) { *out << c.name; }

class RefusedJournal : public ::testing::TestWithParam<RefusedFile> {
protected:
    test::TempDir work{"pelmox-journal-file-"};
    test::TempDir temp{"pelmox-journal-file-tmp-"};
};

TEST_P(RefusedJournal, ResumeAndReportFromRefuseItAndLeaveItAsItWas)
{
    const std::filesystem::path file = work.path() / "given.journal";
    GetParam().make(file);
    const std::string before = bytes_of(file);

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--resume", file.string()},
             {kStart, "--resume", file.string()},
             {"--report-from", file.string()},
             {"--report-from", file.string(), "--found-on"}}) {
        SCOPED_TRACE(args.front());
        test::ScanProcess scan(args, {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()});
        EXPECT_EQ(scan.wait_for_exit(), kExitUsage);
        EXPECT_EQ(bytes_of(file), before);
        // Nothing beside it: no write-ahead log, no index of one, no report.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(work.path()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"given.journal"});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedJournal,
    ::testing::Values(
        RefusedFile{"Text", [](const auto& file) { write_file(file, "a list of links, not a journal\n"); }},
        RefusedFile{"Empty", [](const auto& file) { write_file(file, ""); }},
        RefusedFile{"OtherDatabaseInWalMode",
                    [](const auto& file) {
                        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                        db.exec("PRAGMA journal_mode = WAL; CREATE TABLE visit (url TEXT);"
                                "INSERT INTO visit VALUES ('http://127.0.0.1:9/')");
                    }},
        RefusedFile{"OfAnotherVersion",
                    [](const auto& file) {
                        make_journal(file, 3);
                        SQLite::Database db(file, SQLite::OPEN_READWRITE);
                        db.exec("PRAGMA user_version = 5");
                    }},
        RefusedFile{"WithAProbeOfNoExternalLink",
                    [](const auto& file) {
                        make_journal(file, 3);
                        SQLite::Database db(file, SQLite::OPEN_READWRITE);
                        db.exec("INSERT INTO external_probe VALUES (3, 200)");
                    }},
        // Cut after the pages that say which scan it is: refused when its visits are read.
        RefusedFile{"CutShort",
                    [](const auto& file) {
                        make_journal(file, 500);
                        std::filesystem::resize_file(file, 4 * 4096);
                    }},
        RefusedFile{"WithAListOfLinksCutShort",
                    [](const auto& file) {
                        make_journal(file, 3);
                        SQLite::Database db(file, SQLite::OPEN_READWRITE);
                        db.exec("UPDATE visit SET links = x'0561' WHERE seq = 3");
                    }},
        RefusedFile{"WithItsScanMissing",
                    [](const auto& file) {
                        make_journal(file, 3);
                        SQLite::Database db(file, SQLite::OPEN_READWRITE);
                        db.exec("DELETE FROM scan");
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JournalFile, AJournalHeldByAScanIsRefusedToAnother)
{
    test::TempDir work{"pelmox-journal-file-"};
    const std::filesystem::path file = work.path() / "held.journal";
    make_journal(file, 3);
    const std::unique_ptr<ScanJournal> held = ScanJournal::open(file, ScanJournal::Purpose::resume);
    try {
        (void)ScanJournal::open(file, ScanJournal::Purpose::resume);
        ADD_FAILURE() << "a second scan took the journal";
    } catch (const JournalError& e) {
        EXPECT_EQ(e.reason(), "in use by another scan");
    }
    test::ScanProcess scan({"--resume", file.string()}, {.env = {"TMPDIR=" + work.path().string()}, .workdir = work.path()});
    EXPECT_EQ(scan.wait_for_exit(), kExitUsage);
    // Reading it is not resuming it.
    EXPECT_EQ(ScanJournal::open(file, ScanJournal::Purpose::report)->start_text(), kStart);
}

// What the engine tells a front end, kept.
class RecordingObserver : public ScanObserver {
public:
    void log_line(const std::string& line) override { lines.push_back(line); }
    void counters_changed(const std::string&, const ScanCounts&) override {}
    void browser_failed(const std::string&, const std::string&) override {}
    void scan_ended(const ScanEnd& scan_end) override { end = scan_end; }
    std::vector<std::string> lines;
    std::optional<ScanEnd> end;
};

// The window hands the engine whatever its URL field holds: a scan of another site is
// refused before any browser starts, and the journal stays as it was.
TEST(JournalFile, TheEngineRefusesToResumeAScanOfAnotherSite)
{
    test::TempDir work{"pelmox-journal-file-"};
    const std::filesystem::path file = work.path() / "kept.journal";
    make_journal(file, 3);
    const std::string before = bytes_of(file);
    RecordingObserver observer;
    ScanOptions options;
    options.resume = file;
    ScanEngine engine(observer, [](const ScanFindings&, const std::filesystem::path&) {}, options);
    const std::string other = "http://127.0.0.1:9/elsewhere";
    ASSERT_TRUE(engine.start_scan(other));
    engine.crawl(other);

    ASSERT_TRUE(observer.end.has_value());
    EXPECT_EQ(observer.end->outcome, ScanEnd::Outcome::journal_rejected);
    EXPECT_EQ(observer.lines, (std::vector<std::string>{"[ERROR] " + file.string() + " \u2192 the journal keeps a scan of " +
                                                        kStart + ", not of " + other}));
    EXPECT_FALSE(engine.scanning);
    EXPECT_EQ(bytes_of(file), before);
}

// The first version kept no probes of external links: it is read as it is, and made the
// latest when a scan continues in it.
TEST(JournalFile, AJournalOfTheFirstVersionIsReadAndMadeTheLatestWhenResumed)
{
    test::TempDir work{"pelmox-journal-file-"};
    const std::filesystem::path file = work.path() / "first.journal";
    make_journal(file, 3);
    {
        SQLite::Database db(file, SQLite::OPEN_READWRITE);
        db.exec(std::string("ALTER TABLE visit DROP COLUMN depth; DROP TABLE skipped; DROP TABLE external_probe;"
                            "DROP TABLE kept_option;") +
                kDropVersion4Tables + "PRAGMA user_version = 1");
    }
    const std::string before = bytes_of(file);
    const auto probes_of = [](ScanJournal& journal) {
        std::vector<std::pair<std::uint64_t, StatusValue>> probes;
        journal.read_external_probes([&](std::uint64_t at, const StatusValue& s) { probes.emplace_back(at, s); });
        return probes;
    };
    EXPECT_TRUE(probes_of(*ScanJournal::open(file, ScanJournal::Purpose::report)).empty());
    EXPECT_EQ(bytes_of(file), before) << "reading changes nothing";

    {
        const std::unique_ptr<ScanJournal> resumed = ScanJournal::open(file, ScanJournal::Purpose::resume);
        resumed->make_writable();
        resumed->append_external_probe(1, StatusValue{404});
    }
    const std::unique_ptr<ScanJournal> read = ScanJournal::open(file, ScanJournal::Purpose::report);
    const std::vector<std::pair<std::uint64_t, StatusValue>> expected{{1, StatusValue{404}}};
    EXPECT_EQ(probes_of(*read), expected);
    int visits = 0;
    read->read_visits(true, 0, [&](const JournalVisit&) { ++visits; });
    EXPECT_EQ(visits, 3);
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 4);
}

// Version 3 kept no data of the checks: it reads as a journal without any, and a scan
// that continues in it makes it version 4, whose tables the checks then fill.
TEST(JournalFile, AJournalOfVersion3HasNoCheckDataAndIsMadeVersion4WhenResumed)
{
    test::TempDir work{"pelmox-journal-file-"};
    const std::filesystem::path file = work.path() / "third.journal";
    make_journal(file, 3);
    {
        SQLite::Database db(file, SQLite::OPEN_READWRITE);
        db.exec(std::string(kDropVersion4Tables) + "PRAGMA user_version = 3");
    }
    const auto resources_of = [](ScanJournal& journal) {
        std::vector<std::string> found;
        journal.read_resources([&](FailedResource&& r) { found.push_back(r.page + " " + r.url); });
        return found;
    };
    const std::string before = bytes_of(file);
    {
        const std::unique_ptr<ScanJournal> read = ScanJournal::open(file, ScanJournal::Purpose::report);
        int anchors = 0, soft_404s = 0;
        read->read_anchors([&](const JournalAnchor&) { ++anchors; });
        read->read_soft_404s([&](std::string_view, std::string_view) { ++soft_404s; });
        EXPECT_EQ(anchors + soft_404s, 0);
        EXPECT_TRUE(resources_of(*read).empty());
        EXPECT_FALSE(read->read_soft_404_probe().has_value());
        EXPECT_FALSE(read->page_has_name("http://127.0.0.1:9", "a", "a").has_value());
    }
    EXPECT_EQ(bytes_of(file), before) << "reading changes nothing";

    {
        const std::unique_ptr<ScanJournal> resumed = ScanJournal::open(file, ScanJournal::Purpose::resume);
        resumed->make_writable();
        resumed->note_anchor("http://127.0.0.1:9/later", "intro", AnchorVerdict::pending);
        resumed->note_page_names({"here"});
        const StatusValue ok = 200;
        const std::vector<FailedResource> failed{
            {"http://127.0.0.1:9/next", "http://127.0.0.1:9/d.png", ResourceKind::image, StatusValue{404}}};
        JournalVisit visit;
        visit.url = "http://127.0.0.1:9/next";
        visit.status = &ok;
        visit.frontier_taken = 4;
        visit.frontier_booked = 4;
        visit.resources = failed;
        resumed->append_visit(visit);
    }
    const std::unique_ptr<ScanJournal> read = ScanJournal::open(file, ScanJournal::Purpose::report);
    std::vector<std::string> anchors;
    read->read_anchors([&](const JournalAnchor& a) {
        anchors.push_back(std::string(a.target) + "#" + std::string(a.fragment) + " on " + std::string(a.page));
    });
    EXPECT_EQ(anchors, std::vector<std::string>{"http://127.0.0.1:9/later#intro on http://127.0.0.1:9/next"});
    EXPECT_EQ(read->page_has_name("http://127.0.0.1:9/next", "here", "here"), std::optional<bool>(true));
    EXPECT_EQ(read->page_has_name("http://127.0.0.1:9/next", "there", "there"), std::optional<bool>(false));
    EXPECT_EQ(resources_of(*read), std::vector<std::string>{"http://127.0.0.1:9/next http://127.0.0.1:9/d.png"});
    SQLite::Database db(file, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("PRAGMA user_version").getInt(), 4);
}

TEST(JournalFile, ANewJournalReplacesNoFile)
{
    test::TempDir work{"pelmox-journal-file-"};
    const std::filesystem::path journal = work.path() / "kept.journal";
    const std::filesystem::path other = work.path() / "notes.txt";
    make_journal(journal, 3);
    write_file(other, "notes\n");
    for (const std::filesystem::path& file : {journal, other}) {
        SCOPED_TRACE(file.filename().string());
        const std::string before = bytes_of(file);
        test::ScanProcess scan({kStart, "--journal", file.string()},
                               {.env = {"TMPDIR=" + work.path().string()}, .workdir = work.path()});
        EXPECT_EQ(scan.wait_for_exit(), kExitUsage);
        EXPECT_EQ(bytes_of(file), before);
    }
    // The engine replaces a journal (a window's next scan), never another file.
    EXPECT_NO_THROW((void)ScanJournal::create(journal, kStart, "http://127.0.0.1:9"));
    try {
        (void)ScanJournal::create(other, kStart, "http://127.0.0.1:9");
        ADD_FAILURE() << "a file that is no journal was replaced";
    } catch (const JournalError& e) {
        EXPECT_EQ(e.reason(), "not a journal of this scanner");
    }
    EXPECT_EQ(bytes_of(other), "notes\n");
}

}  // namespace
}  // namespace pelmox
