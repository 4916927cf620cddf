// The application object: construction, the widget tree, the three operations through
// which the crawl worker reaches the window, and Start and Stop.

#include "app/pelmox_scanner.h"
#include "app/thread_handover.h"
#include "probe/status_probe.h"
#include "report/spreadsheet_report.h"
#include "url/url_rules.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>

#include <thread>
#include <type_traits>
#include <utility>

namespace pelmox {
namespace {

constexpr int kWindowWidth = 1100;
constexpr int kWindowHeight = 600;
constexpr int kLogPanelLines = 25;
constexpr const char* kInitialStats = "URLs: 0 | External: 0 | Files: 0 | Issues: 0";

// Runs `operation` on the UI thread that owns `context`: directly when already there,
// otherwise queued behind earlier calls while the calling thread waits for it.
template <class Operation>
void run_on_ui_thread(QWidget& context, Operation&& operation)
{
    if (QThread::currentThread() == context.thread()) {
        operation();
        return;
    }
    struct Call {
        std::remove_reference_t<Operation>* operation;
        ThreadHandover handover;  // last: released once the rest is copied
    };
    QMetaObject::invokeMethod(
        &context,
        [call = Call{&operation, {}}] {
            ThreadHandover::acquire();
            (*call.operation)();
            ThreadHandover::release();
        },
        Qt::BlockingQueuedConnection);
    ThreadHandover::acquire();
}

// Appends `line` and one line feed at the very end of `panel`. When the panel already
// ends in a line feed, that line feed is replaced by "\n" + line + "\n": the text comes
// out the same, but the change then reaches the panel's last block, which the panel
// redraws as a strip of the changed lines; an insertion after the line feed would have
// it redraw everything visible for every line logged.
void append_line(QPlainTextEdit& panel, const QString& line)
{
    QTextCursor end(panel.document());
    end.movePosition(QTextCursor::End);
    const bool ends_in_line_feed = end.position() > 0 && end.block().length() == 1;
    if (ends_in_line_feed) {
        end.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        end.insertText(QLatin1Char('\n') + line + QLatin1Char('\n'));
    } else {
        end.insertText(line + QLatin1Char('\n'));
    }
}

// A plain-text panel that asks for a height of a given number of text lines but takes
// whatever height its layout leaves it.
class LogPanel : public QPlainTextEdit {
public:
    LogPanel(int requested_lines, QWidget* parent)
        : QPlainTextEdit(parent), requested_lines_(requested_lines)
    {
    }

    QSize sizeHint() const override
    {
        const QSize base = QPlainTextEdit::sizeHint();
        const int frame = 2 * frameWidth() + contentsMargins().top() + contentsMargins().bottom();
        return {base.width(),
                requested_lines_ * fontMetrics().lineSpacing() +
                    2 * static_cast<int>(document()->documentMargin()) + frame};
    }

private:
    int requested_lines_;
};

}  // namespace

PelmoxScanner::PelmoxScanner(QWidget& root_window, ScanOptions options)
    : root(root_window), engine(observer_, write_workbook, std::move(options))
{
    root.setWindowTitle(QString::fromUtf8(kWindowTitle));
    root.resize(kWindowWidth, kWindowHeight);
    // The scan state starts cleared and empty through its member initialisers.
    build_ui();
}

void PelmoxScanner::build_ui()
{
    auto* window_layout = new QVBoxLayout(&root);
    window_layout->setContentsMargins(10, 10, 10, 10);

    auto* main = new QFrame(&root);
    window_layout->addWidget(main);
    auto* rows = new QVBoxLayout(main);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(5);

    rows->addWidget(new QLabel(QStringLiteral("Target URL:"), main), 0, Qt::AlignLeft);

    url = new QLineEdit(QStringLiteral(PELMOX_DEFAULT_TARGET), main);
    rows->addWidget(url);

    auto* btns = new QFrame(main);
    auto* button_row = new QHBoxLayout(btns);
    button_row->setContentsMargins(5, 0, 5, 0);
    button_row->setSpacing(10);
    auto* start_button = new QPushButton(QStringLiteral("Start Scan"), btns);
    auto* stop_button = new QPushButton(QStringLiteral("Stop Scan"), btns);
    button_row->addWidget(start_button);
    button_row->addWidget(stop_button);
    button_row->addStretch(1);
    rows->addWidget(btns);

    stats = new QLabel(QString::fromUtf8(kInitialStats), main);
    rows->addWidget(stats, 0, Qt::AlignLeft);

    log_box = new LogPanel(kLogPanelLines, main);
    // No scroll bars: the wheel and the keys still scroll, and write_log still moves the
    // hidden bar's value to follow the end.
    log_box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log_box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rows->addWidget(log_box, 1);

    QObject::connect(start_button, &QPushButton::clicked, &root, [this] { start_scan(); });
    QObject::connect(stop_button, &QPushButton::clicked, &root, [this] { stop_scan(); });
}

void PelmoxScanner::write_log(const std::string& msg)
{
    run_on_ui_thread(root, [this, &msg] {
        append_line(*log_box, QString::fromStdString(msg));
        log_box->verticalScrollBar()->setValue(log_box->verticalScrollBar()->maximum());
        // Draw it now: the window's pending layout, then its pending redraw (the new
        // line, the scroll bar, a changed counters line), with no user input handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    });
}

void PelmoxScanner::set_stats_text(const std::string& text)
{
    run_on_ui_thread(root, [this, &text] { stats->setText(QString::fromStdString(text)); });
}

void PelmoxScanner::show_error(const std::string& title, const std::string& message)
{
    run_on_ui_thread(root, [this, &title, &message] {
        QMessageBox::critical(&root, QString::fromStdString(title),
                              QString::fromStdString(message));
    });
}

std::string PelmoxScanner::url_text() const { return url->text().toStdString(); }

void PelmoxScanner::start_scan()
{
    std::string start_text = url_text();
    if (!engine.start_scan(start_text)) return;
    // Detached: the worker never keeps the program alive, and nothing here waits for it.
    std::thread([this, start_text = std::move(start_text)] { engine.crawl(start_text); }).detach();
}

void PelmoxScanner::stop_scan() { engine.stop_scan(); }

std::string PelmoxScanner::normalize_url(std::string_view url) { return pelmox::normalize_url(url); }

bool PelmoxScanner::is_file_url(std::string_view url) { return pelmox::is_file_url(url); }

StatusValue PelmoxScanner::get_status(std::string_view url) { return probe_status(url); }

}  // namespace pelmox
