#pragma once
// The application object: the main window, and the scan engine it drives. Start and
// Stop go to the engine; what the engine reports reaches the widgets through the three
// window operations, carried out on the UI thread.

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "engine/scan_engine.h"
#include "types/scan_types.h"
#include "url/url_store.h"

class QWidget;
class QLineEdit;
class QLabel;
class QPlainTextEdit;

namespace pelmox {

inline constexpr const char* kWindowTitle =
    "PELMOX WEBSITE SCANNER - SLOW SINGLE THREAD CRAWL TO AVOID BANS";

class PelmoxScanner {
public:
    explicit PelmoxScanner(QWidget& root, ScanOptions options = {});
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

    // Scan side: Start hands the URL field's text to the engine and runs the scan on a
    // detached worker; Stop goes to the engine at once.
    void start_scan();
    void stop_scan();
    [[nodiscard]] static std::string normalize_url(std::string_view url);
    [[nodiscard]] static bool is_file_url(std::string_view url);
    [[nodiscard]] static StatusValue get_status(std::string_view url);

    QWidget& root;

private:
    // The engine's reports, as the three window operations.
    class WindowObserver : public ScanObserver {
    public:
        explicit WindowObserver(PelmoxScanner& scanner) : scanner_(scanner) {}
        void log_line(const std::string& line) override { scanner_.write_log(line); }
        void counters_changed(const std::string& text, const ScanCounts&) override
        {
            scanner_.set_stats_text(text);
        }
        void browser_failed(const std::string& title, const std::string& message) override
        {
            scanner_.show_error(title, message);
        }
        void scan_ended(const ScanEnd&) override {}  // the log has told it all

    private:
        PelmoxScanner& scanner_;
    };
    WindowObserver observer_{*this};

public:
    ScanEngine engine;

    // The scan state, as the engine holds it: the flags are shared with the UI thread,
    // the collections written only by the crawl worker.
    std::atomic<bool>& stop_flag = engine.stop_flag;
    std::atomic<bool>& scanning = engine.scanning;
    const UrlSet& visited = engine.state().visited;
    const UrlQueue& queue = engine.state().queue;
    const std::vector<UrlResult>& results = engine.state().results;
    const UrlSet& external = engine.state().external;
    const std::vector<std::string>& files = engine.state().files;
    const std::vector<ScanIssue>& issues = engine.state().issues;

    QLineEdit* url = nullptr;
    QLabel* stats = nullptr;
    QPlainTextEdit* log_box = nullptr;
};

}  // namespace pelmox
