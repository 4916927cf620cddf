// The main window as a user meets it: its first look, how it resizes, and the three
// operations through which other threads reach it.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <map>
#include <thread>

#include "app/pelmox_scanner.h"
#include "qt_app.h"

namespace pelmox {
namespace {

// Builds a fresh window and a PelmoxScanner on it for each test, drives them with clicks, keys,
// wheel events and direct calls to write_log and set_stats_text, and compares the texts, sizes and
// scroll positions that result. The scanner's own fields serve as both handles to its widgets and
// the state to check, so no test needs a crawl to run. SetUp returns only once the window is
// exposed, since sizes and positions are read straight away. The scanner is declared after the
// window, so it is destroyed first, while the window still exists.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        scanner = std::make_unique<PelmoxScanner>(window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    QPushButton* button(const char* text) { return test::child_showing<QPushButton>(window, text); }
    QLabel* label(const char* text) { return test::child_showing<QLabel>(window, text); }
    QString log() const { return scanner->log_box->toPlainText(); }

    QApplication& app = test::qt_app();  // before any widget
    QWidget window;
    std::unique_ptr<PelmoxScanner> scanner;
};

TEST_F(WindowTest, StartsWithTitleSizeDefaultTargetZeroCountersAndEmptyLog)
{
    EXPECT_EQ(window.windowTitle().toStdString(),
              "PELMOX WEBSITE SCANNER - SLOW SINGLE THREAD CRAWL TO AVOID BANS");
    EXPECT_EQ(window.size(), QSize(1100, 600));
    EXPECT_EQ(scanner->url->text().toStdString(), PELMOX_DEFAULT_TARGET);
    EXPECT_TRUE(scanner->url->text().startsWith("https://"));
    EXPECT_TRUE(scanner->url->text().endsWith("/"));
    EXPECT_EQ(scanner->stats->text().toStdString(), "URLs: 0 | External: 0 | Files: 0 | Issues: 0");
    EXPECT_TRUE(log().isEmpty());
    ASSERT_NE(label("Target URL:"), nullptr);
    ASSERT_NE(button("Start Scan"), nullptr);
    ASSERT_NE(button("Stop Scan"), nullptr);
    EXPECT_FALSE(scanner->scanning);
    EXPECT_FALSE(scanner->stop_flag);
    EXPECT_TRUE(scanner->queue.empty());
}

TEST_F(WindowTest, RowsStackTopDownFiveApartInsideATenPixelFrame)
{
    QLabel* target = label("Target URL:");
    QPushButton* start = button("Start Scan");
    QPushButton* stop = button("Stop Scan");
    const auto top_in_window = [&](QWidget* w) { return w->mapTo(&window, QPoint(0, 0)); };

    EXPECT_EQ(top_in_window(target), QPoint(10, 10));
    EXPECT_EQ(top_in_window(scanner->url).y(), 10 + target->height() + 5);
    EXPECT_EQ(top_in_window(scanner->url).x(), 10);
    // The buttons stand 5 further in than the 10 pixel frame that the other rows start at.
    EXPECT_EQ(top_in_window(start).x(), 10 + 5);
    EXPECT_EQ(top_in_window(stop).x(), top_in_window(start).x() + start->width() + 10);
    EXPECT_EQ(top_in_window(scanner->stats).x(), 10);
    const QPoint log_top = top_in_window(scanner->log_box);
    EXPECT_EQ(log_top.y(), top_in_window(scanner->stats).y() + scanner->stats->height() + 5);
    EXPECT_EQ(log_top.x(), 10);
    // At the initial 1100 by 600 the panel's right edge is at 1090 and its bottom edge at 590.
    EXPECT_EQ(log_top.x() + scanner->log_box->width(), window.width() - 10);
    EXPECT_EQ(log_top.y() + scanner->log_box->height(), window.height() - 10);
}

TEST_F(WindowTest, EnlargingTheWindowGrowsOnlyTheLogPanelInHeight)
{
    QLabel* target = label("Target URL:");
    QPushButton* start = button("Start Scan");
    QPushButton* stop = button("Stop Scan");
    // Copied before the resize, because the widgets give their new sizes afterwards.
    const QSize label_size = target->size(), start_size = start->size(), stop_size = stop->size(),
                stats_size = scanner->stats->size(), url_size = scanner->url->size(),
                log_size = scanner->log_box->size();

    // From 1100 by 600 this adds 300 both ways, which is the 300 expected in the widths and in the
    // panel's height below.
    window.resize(1400, 900);
    // Resizing and laying out happen through events; read at once, the sizes could still be the
    // old ones.
    QTest::qWait(50);
    QCoreApplication::processEvents();

    EXPECT_EQ(target->size(), label_size);
    EXPECT_EQ(start->size(), start_size);
    EXPECT_EQ(stop->size(), stop_size);
    EXPECT_EQ(scanner->stats->size(), stats_size);
    EXPECT_EQ(scanner->url->height(), url_size.height());
    EXPECT_EQ(scanner->url->width(), url_size.width() + 300);
    EXPECT_EQ(scanner->log_box->height(), log_size.height() + 300);
    EXPECT_EQ(scanner->log_box->width(), log_size.width() + 300);
    EXPECT_EQ(start->mapTo(&window, QPoint(0, 0)).x(), 15);
    EXPECT_EQ(scanner->log_box->mapTo(&window, QPoint(0, 0)).y() + scanner->log_box->height(),
              900 - 10);
}

TEST_F(WindowTest, EachMessageEndsWithExactlyOneLineFeed)
{
    scanner->write_log("first");
    scanner->write_log("two\nlines");
    scanner->write_log("");
    scanner->write_log("arrow \u2192 kept");
    // A line feed inside a message is kept, and an empty message still adds its own, which gives
    // the blank line before the arrow.
    EXPECT_EQ(log().toStdString(), "first\ntwo\nlines\n\narrow \u2192 kept\n");
}

// After the first two writes and the typing, the panel holds "first\ntypedsecond\n". Return must
// then act at the very end, adding the blank line, so the cursor has to be there after a write
// too, not just after "typed".
TEST_F(WindowTest, ALineGoesAtTheVeryEndOfWhatTheUserTypedIntoThePanel)
{
    scanner->write_log("first");
    scanner->log_box->setFocus();
    QTest::keyClick(scanner->log_box, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(scanner->log_box, "typed");
    scanner->write_log("second");
    QTest::keyClick(scanner->log_box, Qt::Key_Return);
    scanner->write_log("third");
    EXPECT_EQ(log().toStdString(), "first\ntypedsecond\n\nthird\n");
}

TEST_F(WindowTest, LoggingBringsTheEndBackIntoViewAfterTheUserScrolledBack)
{
    for (int i = 0; i < 200; ++i) scanner->write_log("line " + std::to_string(i));
    QScrollBar* bar = scanner->log_box->verticalScrollBar();
    // If all the lines fitted, value and maximum would both be 0 and the comparisons below would
    // hold without any scrolling.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    scanner->write_log("the newest line");
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The panel shows no scroll bar, however long the log grows; it still follows its end,
// and the wheel and the keys still scroll it.
TEST_F(WindowTest, LogPanelHasNoScrollBarYetFollowsItsEndAndScrolls)
{
    // The 300 extra characters make each line wider than the panel, so a horizontal bar would have
    // its reason to appear as well.
    for (int i = 0; i < 200; ++i) scanner->write_log("line " + std::to_string(i) + std::string(300, 'x'));
    QPlainTextEdit& panel = *scanner->log_box;
    QCoreApplication::processEvents();  // a bar that is shown at all is shown by now
    EXPECT_FALSE(panel.verticalScrollBar()->isVisible());
    EXPECT_FALSE(panel.horizontalScrollBar()->isVisible());
    // Only the frame on either side takes width, so no strip is kept free for a hidden bar.
    EXPECT_EQ(panel.viewport()->width(), panel.width() - 2 * panel.frameWidth());

    const auto last_line_in_view = [&panel] {
        // Each message ends with a line feed, so the document's last block is empty and the newest
        // line is the block before it.
        const QTextBlock newest = panel.document()->lastBlock().previous();
        return panel.viewport()->rect().contains(panel.cursorRect(QTextCursor(newest)));
    };
    EXPECT_TRUE(last_line_in_view());

    QScrollBar* bar = panel.verticalScrollBar();
    const QPoint middle = panel.viewport()->rect().center();
    // Qt counts 120 for one notch of a usual wheel; a positive value turns it away from the user,
    // so this is five notches up.
    QWheelEvent up(middle, panel.viewport()->mapToGlobal(middle), QPoint(), QPoint(0, 120 * 5), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(panel.viewport(), &up);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_FALSE(last_line_in_view());

    panel.setFocus();
    QTest::keyClick(&panel, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(&panel, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);

    // The keys have moved the cursor to the top part of the text, and a write must still bring the
    // view back to the end.
    scanner->write_log("the newest line");
    EXPECT_TRUE(last_line_in_view());
}

// The worker's calls come back only when this thread handles events, so the loop has to run before
// the join; joining first would leave both threads waiting for each other.
TEST_F(WindowTest, LinesFromAnotherThreadArriveInOrderWhileTheCallerWaits)
{
    std::atomic<int> returned{0};
    std::vector<int> lines_when_returned;
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            scanner->write_log("worker " + std::to_string(i));
            // Set only after the call has come back, so the number is also how many lines the
            // panel must already hold.
            returned = i + 1;
        }
        scanner->set_stats_text("URLs: 7 | External: 1 | Files: 2 | Issues: 3");
        returned = 100;
    });
    // Every time the worker is let go, its line must already be in the panel.
    while (returned < 100) {
        const int before = returned;
        QCoreApplication::processEvents();
        // The line feed after the last message opens an empty block: three messages make four
        // blocks, hence the one taken off.
        const int blocks_with_text = scanner->log_box->document()->blockCount() - 1;
        EXPECT_GE(blocks_with_text, before);
    }
    worker.join();
    QString expected;
    for (int i = 0; i < 50; ++i) expected += QString("worker %1\n").arg(i);
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(scanner->stats->text().toStdString(), "URLs: 7 | External: 1 | Files: 2 | Issues: 3");
}

// Collects the regions painted on the widgets it watches.
class PaintSpy : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Adds up the regions of successive paints, since one update may reach a widget in several
        // events.
        if (event->type() == QEvent::Paint)
            painted[watched] += static_cast<QPaintEvent*>(event)->region();
        // Lets the event go on to the widget; returning true would stop it from being painted.
        return false;
    }
    // A widget never painted has no entry, and looking it up gives an empty region, so the checks
    // fail plainly instead of crashing.
    std::map<QObject*, QRegion> painted;
};

TEST_F(WindowTest, ALoggedLineIsOnTheScreenWithThePendingCountersWhenWriteLogReturns)
{
    for (int i = 0; i < 100; ++i) scanner->write_log("line " + std::to_string(i));
    // Finishes the paints still pending from the hundred lines, so that the spy sees only what
    // comes after it is installed.
    QCoreApplication::processEvents();
    PaintSpy spy;
    QWidget* text_area = scanner->log_box->viewport();
    text_area->installEventFilter(&spy);
    scanner->stats->installEventFilter(&spy);

    scanner->set_stats_text("URLs: 100 | External: 0 | Files: 0 | Issues: 0");
    // No events are processed between this call and the checks, so whatever the spy has recorded
    // was painted before write_log returned.
    scanner->write_log("the newest line");

    const QTextBlock newest = scanner->log_box->document()->lastBlock().previous();
    ASSERT_EQ(newest.text().toStdString(), "the newest line");
    QTextCursor line_end(newest);
    line_end.movePosition(QTextCursor::EndOfBlock);
    // A cursor's rectangle is only as wide as the caret; joining those at the line's start and end
    // covers its whole text.
    const QRect newest_on_screen =
        scanner->log_box->cursorRect(QTextCursor(newest)).united(scanner->log_box->cursorRect(line_end));
    // A line outside the viewport could not be painted, so this must hold before the painted
    // region says anything.
    ASSERT_TRUE(text_area->rect().contains(newest_on_screen));
    EXPECT_TRUE(spy.painted[text_area].contains(newest_on_screen));
    EXPECT_FALSE(spy.painted[scanner->stats].isEmpty());
}

TEST_F(WindowTest, StopWithNoScanLogsAtEveryPress)
{
    QTest::mouseClick(button("Stop Scan"), Qt::LeftButton);
    EXPECT_TRUE(scanner->stop_flag);
    // The stop flag is already set here, and the press must log all the same.
    QTest::mouseClick(button("Stop Scan"), Qt::LeftButton);
    EXPECT_EQ(log().toStdString(), "Scan stopped.\nScan stopped.\n");
    EXPECT_FALSE(scanner->scanning);
}

TEST_F(WindowTest, StartIsIgnoredWhileAScanIsRunning)
{
    // As if a scan were under way and had visited a page.
    scanner->scanning = true;
    // The scanner shows its visited set as const; the cast plants an entry that a Start wrongly
    // accepted would disturb.
    const_cast<UrlSet&>(scanner->visited).insert("https://kept.example");
    scanner->stop_flag = true;
    QTest::mouseClick(button("Start Scan"), Qt::LeftButton);
    // Gives a scan started by mistake time to show itself in the queue or the log.
    QTest::qWait(50);
    EXPECT_TRUE(scanner->queue.empty());
    EXPECT_EQ(scanner->visited.size(), 1u);
    EXPECT_TRUE(scanner->stop_flag);
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(WindowTest, EnterInTheUrlFieldStartsNothing)
{
    scanner->url->setFocus();
    QTest::keyClick(scanner->url, Qt::Key_Return);
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are
    // pressed.
    QTest::keyClick(scanner->url, Qt::Key_Enter);
    QTest::qWait(50);
    EXPECT_FALSE(scanner->scanning);
    EXPECT_TRUE(scanner->queue.empty());
    EXPECT_TRUE(log().isEmpty());
}

}  // namespace
}  // namespace pelmox
