#include "cli/scan_command.h"

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>

#include "cli/report_options.h"
#include "cli/report_targets.h"
#include "cli/start_url.h"
#include "cli/stop_signals.h"
#include "cli/terminal_observer.h"
#include "cli/usage_error.h"
#include "engine/scan_engine.h"
#include "engine/scan_option_checks.h"
#include "flags/config_flags.h"
#include "flags/help_format.h"
#include "flags/kept_flags.h"
#include "flags/scan_flags.h"
#include "journal/journal_file.h"
#include "report/spreadsheet_report.h"

namespace pelmox {
namespace {

struct CommandLine {
    std::string url;
    ScanOptions options;
    std::filesystem::path report_from;  // a journal whose report is written instead of a scan
    ReportTargets targets;
    bool no_progress = false;
};

int exit_status(const ScanEnd& end, bool interrupted)
{
    switch (end.outcome) {
    case ScanEnd::Outcome::start_text_rejected:
    case ScanEnd::Outcome::journal_rejected:
        return kExitUsage;
    case ScanEnd::Outcome::browser_failed:
    case ScanEnd::Outcome::report_failed:
    case ScanEnd::Outcome::journal_failed:
        return kExitToolFailed;
    case ScanEnd::Outcome::report_saved:
        break;
    }
    if (interrupted) return kExitInterrupted;
    if (!end.journal_error.empty()) return kExitToolFailed;
    // Nothing of the site was checked, which no CI step may take for a clean site.
    if (!end.start_unvisited.empty()) return kExitToolFailed;
    // A soft 404 is an issue of its page, and so among `broken`.
    const CheckCounts& checks = end.checks;
    const bool broken = end.broken > 0 || end.broken_external.value_or(0) > 0 || checks.broken_anchors.value_or(0) > 0 ||
                        checks.broken_resources.value_or(0) > 0 || checks.mixed_content.value_or(0) > 0;
    return broken ? kExitBroken : kExitClean;
}

// The address the scan starts from, once the values each flag takes are known to be
// usable: the URL argument, or for a scan to resume the journal's own, which a URL
// given as well must name. A journal to resume or report from gives the options its
// scan was begun with (flags/kept_flags.h). Throws UsageError, OptionsError or
// JournalError.
std::string start_text_of(CLI::App& app, CommandLine& line)
{
    if (line.url.empty() && line.options.resume.empty() && line.report_from.empty())
        throw CLI::RequiredError("URL");
    if (!line.url.empty()) check_start_url(line.url);
    check_scan_options(line.options);
    const bool resuming = line.report_from.empty();
    const std::filesystem::path& journal = resuming ? line.options.resume : line.report_from;
    if (journal.empty()) return line.url;
    const JournalHead head = read_journal_head(journal);
    if (head.options) {
        adopt_kept_options(app, line.options, *head.options, journal, resuming ? KeptUse::resume : KeptUse::report);
        check_scan_options(line.options);
    }
    if (!resuming || line.url.empty()) return head.start_text;
    check_resumed_start(journal, head.start_text, line.url);
    return line.url;
}

// Where the first stop signal goes: to the scan once it has begun, kept for it until
// then (Start clears a stop that came before it), and nowhere once it has ended.
class StopTarget {
public:
    explicit StopTarget(ScanEngine& engine) : engine_(engine) {}

    // From the signals' thread.
    void stop()
    {
        std::lock_guard lock(mutex_);
        if (phase_ == Phase::ended) return;
        asked_ = true;
        if (phase_ == Phase::running) engine_.stop_scan();
    }
    // The scan has begun: a stop kept for it reaches it now.
    void begun()
    {
        std::lock_guard lock(mutex_);
        phase_ = Phase::running;
        if (asked_) engine_.stop_scan();
    }
    // The scan has ended; whether a stop reached it.
    [[nodiscard]] bool ended()
    {
        std::lock_guard lock(mutex_);
        phase_ = Phase::ended;
        return asked_;
    }

private:
    enum class Phase { before, running, ended };
    ScanEngine& engine_;
    std::mutex mutex_;
    Phase phase_ = Phase::before;
    bool asked_ = false;
};

}  // namespace

int run_scan_command(int argc, char** argv)
{
    CLI::App app{"Scans a web site one address at a time in headless Chromium and writes an .xlsx "
                 "report, and with --json or --junit the same report for scripts and CI.\n"
                 "Log lines go to stdout; progress, the summary and errors to stderr. A report "
                 "written to stdout (-) takes stdout, and the log lines go to stderr.",
                 "pelmox-scan"};
    app.set_version_flag("--version", std::string("pelmox-scan ") + PELMOX_VERSION);
    use_help_format(app);
    CommandLine line;
    CLI::Option* url = app.add_option(
        "URL", line.url, "The site's start address (http:// or https://); may be left out with --resume");
    app.add_option("-o,--output", line.options.report_path,
                   "The workbook's path (default: scan_YYYYmmdd_HHMMSS.xlsx in the working folder; with "
                   "--json or --junit, no workbook unless this is given)");
    app.add_option("--json", line.targets.json,
                   "Write the report as JSON to this path too (its layout: report.schema.json in "
                   "share/pelmox-scan of the installation); - for stdout");
    app.add_option("--junit", line.targets.junit,
                   "Write the report as JUnit XML to this path too, a test case per URL; - for stdout");
    app.add_flag("--no-progress", line.no_progress, "No progress line on stderr");
    add_scan_flags(app, line.options);
    app.add_option("--report-from", line.report_from,
                   "Write the report of the scan kept in this journal, as it stands, without scanning")
        ->excludes(url)
        ->excludes(app.get_option("--journal"))
        ->excludes(app.get_option("--resume"));
    ConfigFlags config(app);
    std::string start_text;
    try {
        app.parse(argc, argv);
        const auto choose_workbook = [&line] {
            line.options.workbook =
                !line.options.report_path.empty() || (line.targets.json.empty() && line.targets.junit.empty());
        };
        config.apply([&] {
            choose_workbook();
            check_scan_options(line.options);
            check_report_targets(line.targets, line.options, line.report_from);
        });
        if (config.print_asked()) {
            std::fputs(config.printed().c_str(), stdout);
            return kExitClean;
        }
        start_text = start_text_of(app, line);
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
    } catch (const JournalError& e) {
        std::fprintf(stderr, "pelmox-scan: %s\n", e.what());
        return kExitUsage;
    } catch (const ConfigError& e) {
        std::fprintf(stderr, "pelmox-scan: %s\n", e.what());
        return kExitUsage;
    }

    // A reader of stdout that goes away must not kill the scan and leave its browser.
    ::signal(SIGPIPE, SIG_IGN);
    const bool progress = !line.no_progress && ::isatty(STDERR_FILENO) == 1;
    // Before any other thread, so that every thread has the signals blocked.
    block_stop_signals();
    // A report on stdout takes it: the log lines go to stderr.
    TerminalObserver observer(writes_to_stdout(line.targets) ? stderr : stdout, stderr, progress);
    observer.also_report(target_files(line.targets));
    ReportHeader header{std::string("pelmox-scan ") + PELMOX_VERSION, report_options(app)};
    ScanEngine engine(observer, report_writer(line.targets, std::move(header), observer), line.options);
    StopTarget target(engine);
    // Last: its thread is joined before the engine and the observer it reaches go.
    const StopSignals signals([&target] { target.stop(); });
    if (!line.report_from.empty()) {
        (void)engine.report_from_journal(line.report_from);
        return exit_status(observer.end().value(), false);
    }
    (void)engine.start_scan(start_text);
    target.begun();
    engine.crawl(start_text);
    return exit_status(observer.end().value(), target.ended());
}

}  // namespace pelmox
