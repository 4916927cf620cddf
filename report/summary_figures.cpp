/*
 * Turns the scan's findings into the plain counts and rates that the sheet "Summary" shows. Each
 * final status is sorted into a class, and that class serves as the index into the count arrays.
 * Figures that depend on an option or on both times stay unset, so that "not measured" differs
 * from zero.
 */
#include "report/summary_figures.h"

#include <chrono>
#include <variant>

#include "types/broken_url.h"

namespace pelmox {

StatusClass status_class(const StatusValue& status)
{
    const int* code = std::get_if<int>(&status);
    if (code == nullptr) return StatusClass::no_response;
    if (*code < 200 || *code >= 600) return StatusClass::other;
    // Relies on the enum's first four values following the hundreds: 404 / 100 - 2 = 2,
    // client_error.
    return static_cast<StatusClass>(*code / 100 - 2);
}

std::string_view status_class_name(StatusClass status_class)
{
    switch (status_class) {
    case StatusClass::success: return "2xx";
    case StatusClass::redirection: return "3xx";
    case StatusClass::client_error: return "4xx";
    case StatusClass::server_error: return "5xx";
    case StatusClass::other: return "Other";
    case StatusClass::no_response: return "ERR";
    }
    return "";
}

SummaryFigures summary_figures(const ScanFindings& findings, const ScanSummary& summary)
{
    SummaryFigures figures;
    figures.urls = findings.results.size();
    figures.issues = findings.issues.size();
    figures.external = findings.external.size();
    figures.files = findings.files.size();
    figures.skipped = findings.skipped.size();

    for (const UrlResult& result : findings.results)
        ++figures.url_classes[static_cast<std::size_t>(status_class(result.status))];

    if (findings.external_checked) {
        StatusClassCounts classes{};
        std::size_t broken = 0;
        for (const std::optional<StatusValue>& status : findings.external_status) {
            // A link not probed falls in no class, so the classes can add up to less than
            // figures.external.
            if (!status) continue;
            ++classes[static_cast<std::size_t>(status_class(*status))];
            if (is_broken(*status)) ++broken;
        }
        figures.external_classes = classes;
        figures.broken_external = broken;
    }

    figures.checks = count_checks(findings);

    if (summary.started && summary.ended && *summary.ended >= *summary.started) {
        const double seconds = std::chrono::duration<double>(*summary.ended - *summary.started).count();
        figures.duration_seconds = seconds;
        // Equal times give a duration of 0 but no pace, which avoids a division by zero; 120 URLs
        // in 60 seconds give 2.
        if (seconds > 0) figures.urls_per_second = static_cast<double>(summary.urls_visited) / seconds;
    }
    return figures;
}

}  // namespace pelmox
