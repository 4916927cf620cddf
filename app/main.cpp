// site_crawler: the scanner's one window, on the calling thread.

#include <QApplication>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

#include "pelmox_scanner.h"
#include "driver_process.h"
#include "pending_file.h"
#include "termination_signals.h"

int main(int, char** argv)
{
    // The program takes no arguments: the toolkit sees only the program's name.
    int qt_argc = 1;
    char* qt_argv[] = {argv[0], nullptr};
    QApplication app(qt_argc, qt_argv);
    pelmox::quit_event_loop_on_termination_signals(app);

    QWidget window;
    pelmox::PelmoxScanner scanner(window);
    window.show();
    const int status = QApplication::exec();

    // A crawl worker may still be running. Its browser and any half-written report go
    // now, and the process leaves without destroying the window and scan state that the
    // worker still refers to.
    pelmox::end_all_drivers();
    pelmox::discard_pending_reports();
    std::fflush(nullptr);
    std::_Exit(status);
}
