// site_crawler: the scanner's one window, on the calling thread. The scan options'
// flags are taken as pelmox-scan takes them, on the command line or from a config file
// (--config); with none, the scan is the plain one. With --resume the URL field holds the
// start address of the scan to resume. --json and --junit stay pelmox-scan's own: the
// window's user reads the workbook, and a scan started from the window is no CI step.
// Qt's own options (-platform, -style, -display, ...) go to Qt; --help, --print-config
// and a bad flag are answered before Qt is asked for a window, so need no display.

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QWidget>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/pelmox_scanner.h"
#include "app/qt_arguments.h"
#include "app/termination_signals.h"
#include "base/exit_cleanup.h"
#include "base/leftover_sweeper.h"
#include "engine/scan_option_checks.h"
#include "flags/config_flags.h"
#include "flags/exit_status.h"
#include "flags/help_format.h"
#include "flags/kept_flags.h"
#include "flags/scan_flags.h"
#include "grid/session_keeper.h"
#include "journal/journal_file.h"

int main(int argc, char** argv)
{
    if (const auto keeper_status = pelmox::run_session_keeper_if_asked(argc, argv)) return *keeper_status;
    if (const auto sweeper_status = pelmox::run_sweeper_if_asked(argc, argv)) return *sweeper_status;
    pelmox::ScanOptions options;
    CLI::App flags{"The scanner's window. The flags set the options of every scan it runs.",
                   "site_crawler"};
    pelmox::use_help_format(flags);
    pelmox::add_scan_flags(flags, options);
    pelmox::ConfigFlags config(flags);
    std::optional<std::string> bad_usage;
    std::optional<std::string> resumed_start;  // the URL field's text for a scan to resume
    pelmox::SplitArguments arguments;
    try {
        arguments = pelmox::split_qt_arguments(argc, argv);
        std::vector<const char*> flag_arguments;
        for (const std::string& argument : arguments.flags) flag_arguments.push_back(argument.c_str());
        flags.parse(static_cast<int>(flag_arguments.size()), flag_arguments.data());
        config.apply([&options] { pelmox::check_scan_options(options); });
        if (config.print_asked()) {
            std::fputs(config.printed().c_str(), stdout);
            return 0;
        }
        if (!options.resume.empty()) {
            // The scan goes on with the options it was begun with.
            const pelmox::JournalHead head = pelmox::read_journal_head(options.resume);
            resumed_start = head.start_text;
            if (head.options) {
                pelmox::adopt_kept_options(flags, options, *head.options, options.resume, pelmox::KeptUse::resume);
                pelmox::check_scan_options(options);
            }
        }
    } catch (const CLI::CallForHelp&) {
        std::fputs(flags.help().c_str(), stdout);
        return 0;
    } catch (const pelmox::ConfigError& e) {
        bad_usage = e.what();
    } catch (const CLI::ParseError& e) {
        bad_usage = e.what();
    } catch (const pelmox::OptionsError& e) {
        bad_usage = e.what();
    } catch (const pelmox::JournalError& e) {
        bad_usage = e.what();
    } catch (const pelmox::QtArgumentError& e) {
        bad_usage = e.what();
    }
    // The box too, where there is a display to show it on.
    if (bad_usage) std::fprintf(stderr, "site_crawler: %s\n", bad_usage->c_str());
    if (bad_usage && !pelmox::display_available(arguments.qt)) return pelmox::kExitUsage;

    // The toolkit takes its own options; it keeps pointers into them as long as it lives.
    if (arguments.qt.empty()) arguments.qt.emplace_back(argv[0]);
    std::vector<char*> qt_argv;
    for (std::string& argument : arguments.qt) qt_argv.push_back(argument.data());
    int qt_argc = static_cast<int>(qt_argv.size());
    qt_argv.push_back(nullptr);
    QApplication app(qt_argc, qt_argv.data());
    if (bad_usage) {
        QMessageBox::critical(nullptr, QStringLiteral("Invalid options"), QString::fromStdString(*bad_usage));
        return pelmox::kExitUsage;
    }
    pelmox::quit_event_loop_on_termination_signals(app);

    QWidget window;
    pelmox::PelmoxScanner scanner(window, std::move(options));
    if (resumed_start) scanner.url->setText(QString::fromStdString(*resumed_start));
    window.show();
    const int status = QApplication::exec();

    // A crawl worker may still be running. Its browser and any half-written report go
    // now (a remote session's keeper deletes it once the process is gone), and the
    // process leaves without destroying the window and scan state that the worker still
    // refers to.
    pelmox::run_exit_cleanups();
    std::fflush(nullptr);
    std::_Exit(status);
}
