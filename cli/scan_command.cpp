#include "scan_command.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

#include "scan_engine.h"
#include "scan_flags.h"
#include "spreadsheet_report.h"
#include "start_url.h"
#include "stop_signals.h"
#include "terminal_observer.h"
#include "usage_error.h"

namespace pelmox {
namespace {

struct CommandLine {
    std::string url;
    ScanOptions options;
    bool no_progress = false;
};

int exit_status(const ScanEnd& end, bool interrupted)
{
    switch (end.outcome) {
    case ScanEnd::Outcome::start_text_rejected:
        return kExitUsage;
    case ScanEnd::Outcome::browser_failed:
    case ScanEnd::Outcome::report_failed:
        return kExitToolFailed;
    case ScanEnd::Outcome::report_saved:
        break;
    }
    if (interrupted) return kExitInterrupted;
    return end.broken > 0 ? kExitBroken : kExitClean;
}

}  // namespace

int run_scan_command(int argc, char** argv)
{
    CLI::App app{"Scans a web site one address at a time in headless Chromium and writes an .xlsx "
                 "report.\nLog lines go to stdout; progress, the summary and errors to stderr.",
                 "pelmox-scan"};
    app.set_version_flag("--version", std::string("pelmox-scan ") + PELMOX_VERSION);
    CommandLine line;
    app.add_option("URL", line.url, "The site's start address (http:// or https://)")->required();
    app.add_option("-o,--output", line.options.report_path,
                   "The report's path (default: scan_YYYYmmdd_HHMMSS.xlsx in the working folder)");
    app.add_flag("--no-progress", line.no_progress, "No progress line on stderr");
    add_scan_flags(app, line.options);
    try {
        app.parse(argc, argv);
        check_start_url(line.url);
        check_scan_options(line.options);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return kExitClean;
    } catch (const CLI::CallForVersion&) {
        std::printf("pelmox-scan %s\n", PELMOX_VERSION);
        return kExitClean;
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "pelmox-scan: %s\nRun with --help for the options.\n", e.what());
        return kExitUsage;
    } catch (const OptionsError& e) {
        std::fprintf(stderr, "pelmox-scan: %s\n", e.what());
        return kExitUsage;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "pelmox-scan: %s\n", e.what());
        return kExitUsage;
    }

    // A reader of stdout that goes away must not kill the scan and leave its browser.
    ::signal(SIGPIPE, SIG_IGN);
    const bool progress = !line.no_progress && ::isatty(STDERR_FILENO) == 1;
    // A stop that comes before the scan has begun is handed to it once it has.
    std::mutex stop_mutex;
    ScanEngine* running = nullptr;
    bool stop_pending = false;
    // Before any other thread, so that every thread has the signals blocked.
    StopSignals signals([&] {
        std::lock_guard lock(stop_mutex);
        if (running) running->stop_scan();
        else stop_pending = true;
    });
    TerminalObserver observer(stdout, stderr, progress);
    ScanEngine engine(observer, write_workbook, line.options);
    (void)engine.start_scan(line.url);
    {
        std::lock_guard lock(stop_mutex);
        running = &engine;
        if (stop_pending) engine.stop_scan();
    }
    engine.crawl(line.url);
    return exit_status(observer.end().value(), signals.received());
}

}  // namespace pelmox
