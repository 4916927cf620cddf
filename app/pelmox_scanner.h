#pragma once
// The application object: the main window's fields, the scan state and the program's
// operations. The window side lives in app/, the scan side in crawl/ and the report in
// report/.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "browser_session.h"
#include "scan_types.h"
#include "url_store.h"

class QWidget;
class QLineEdit;
class QLabel;
class QPlainTextEdit;

namespace pelmox {

inline constexpr const char* kWindowTitle =
    "PELMOX WEBSITE SCANNER - SLOW SINGLE THREAD CRAWL TO AVOID BANS";

class PelmoxScanner {
public:
    explicit PelmoxScanner(QWidget& root);
    PelmoxScanner(const PelmoxScanner&) = delete;
    PelmoxScanner& operator=(const PelmoxScanner&) = delete;

    // Window side. The three below may be called from any thread: off the UI thread they
    // are carried out on it, in order, while the caller waits.
    void build_ui();
    void write_log(const std::string& msg);
    void set_stats_text(const std::string& text);
    void show_error(const std::string& title, const std::string& message);
    // The URL field's whole text; UI thread only.
    [[nodiscard]] std::string url_text() const;

    // Scan side.
    void start_scan();
    void stop_scan();
    void crawl(const std::string& start_text);
    void update_stats();
    [[nodiscard]] std::optional<BrowserSession> create_driver();
    [[nodiscard]] static std::string normalize_url(std::string_view url);
    [[nodiscard]] static bool is_file_url(std::string_view url);
    [[nodiscard]] static StatusValue get_status(std::string_view url);

    // Report: writes the finished scan's findings, handed over by crawl so that a scan
    // started meanwhile cannot change them.
    void export_excel(const ScanFindings& findings);

    QWidget& root;

    std::atomic<bool> stop_flag{false};
    std::atomic<bool> scanning{false};
    // The two collections that grow with every link found keep their texts compactly.
    UrlSet visited;
    UrlQueue queue;
    std::vector<UrlResult> results;
    std::unordered_set<std::string> external;
    std::vector<std::string> files;
    std::vector<ScanIssue> issues;

    QLineEdit* url = nullptr;
    QLabel* stats = nullptr;
    QPlainTextEdit* log_box = nullptr;
};

}  // namespace pelmox
