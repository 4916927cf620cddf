// The figures of the sheet "Summary", counted from findings made up for each case.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "report/summary_figures.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

// Checks the summary's arithmetic on findings made up in memory, without writing a report. The
// tests go from a single status and its class, through the counts over whole lists, to the
// duration and pace of a run. The running theme is the difference between zero and no value: a
// figure that can't be known is empty, and one that was measured as nothing is zero.
TEST(StatusClassOf, FinalStatuses)
{
    struct Case {
        StatusValue status;
        std::string expected;
    };
    // Takes both edges of the classes: 299 is still 2xx and 300 is 3xx. Whatever lies outside 200
    // to 599 is "Other", negative numbers included.
    const std::vector<Case> table = {
        {200, "2xx"}, {204, "2xx"}, {299, "2xx"}, {300, "3xx"}, {399, "3xx"}, {400, "4xx"}, {404, "4xx"},
        {499, "4xx"}, {500, "5xx"}, {599, "5xx"}, {600, "Other"}, {999, "Other"}, {199, "Other"},
        {100, "Other"}, {0, "Other"}, {-1, "Other"}, {kStatusError, "ERR"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(status_text(c.status));
        EXPECT_EQ(status_class_name(status_class(c.status)), c.expected);
    }
}

TEST(SummaryFiguresOf, CountsEachListAndEachClass)
{
    ScanFindings findings;
    findings.results = {{"a", 200}, {"b", 200}, {"c", 301}, {"d", 404}, {"e", 503},
                        {"f", 999}, {"g", 101}, {"h", kStatusError}};
    findings.issues = {{"h", "Timeout was reached"}};
    findings.external = {"x1", "x2", "x3", "x4", "x5", "x6", "x7"};
    findings.files = {"a", "b"};
    findings.skipped = {{"s1", SkipReason::robots}, {"s2", SkipReason::max_depth}, {"s3", SkipReason::excluded}};

    const SummaryFigures unchecked = summary_figures(findings, ScanSummary{});
    EXPECT_EQ(unchecked.urls, 8u);
    EXPECT_EQ(unchecked.issues, 1u);
    EXPECT_EQ(unchecked.external, 7u);
    EXPECT_EQ(unchecked.files, 2u);
    EXPECT_EQ(unchecked.skipped, 3u);
    // In the order 2xx, 3xx, 4xx, 5xx, Other, ERR; the two under Other are 999 and 101.
    EXPECT_EQ(unchecked.url_classes, (StatusClassCounts{2, 1, 1, 1, 2, 1}));
    EXPECT_EQ(unchecked.external_classes, std::nullopt);
    EXPECT_EQ(unchecked.broken_external, std::nullopt);

    // Broken as the scan counts it: ERR, or 400 and above, which takes in 999 but not 101.
    findings.external_checked = true;
    findings.external_status = {200, std::nullopt, 404, kStatusError, 999, 101, std::nullopt};
    const SummaryFigures checked = summary_figures(findings, ScanSummary{});
    // Adds up to 5 of the 7 links, as the two without a status are in no class.
    EXPECT_EQ(checked.external_classes, (StatusClassCounts{1, 0, 1, 0, 2, 1}));
    // 404, ERR and 999.
    EXPECT_EQ(checked.broken_external, 3u);
    EXPECT_EQ(checked.external, 7u);

    // Checked with nothing probed (every link left, or of another scheme): zeros, not none.
    findings.external_status.assign(7, std::nullopt);
    EXPECT_EQ(summary_figures(findings, ScanSummary{}).external_classes, StatusClassCounts{});
    EXPECT_EQ(summary_figures(findings, ScanSummary{}).broken_external, 0u);
}

TEST(SummaryFiguresOf, DurationAndPaceNeedBothTimesInOrder)
{
    const std::chrono::system_clock::time_point start{1'740'819'185s};
    struct Case {
        std::string name;
        std::optional<std::chrono::system_clock::time_point> started, ended;
        std::optional<double> duration, pace;
        // The rows that leave this out visited 10, the number of results.
        std::size_t visited = 10;  // in the run between the times
    };
    // 10 URLs in 312.5 seconds are 0.032 a second, and the resumed run's 4 are 0.0128. Equal times
    // give a duration of zero but no pace, as that would divide by zero.
    const std::vector<Case> table = {
        {"both", start, start + 312'500ms, 312.5, 10 / 312.5},
        {"a resumed scan's run, which visited 4 of the 10", start, start + 312'500ms, 312.5, 4 / 312.5, 4},
        {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"started only", start, std::nullopt, std::nullopt, std::nullopt},
        {"ended only", std::nullopt, start, std::nullopt, std::nullopt},
        {"no time between", start, start, 0.0, std::nullopt},
        {"ended before started", start, start - 1s, std::nullopt, std::nullopt},
    };
    ScanFindings findings;
    for (int i = 0; i < 10; ++i) findings.results.push_back({"u" + std::to_string(i), 200});
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        // The findings hold ten results in each case, so the resumed run's pace must come from the
        // visited count passed here.
        const SummaryFigures figures = summary_figures(findings, ScanSummary{"u0", c.started, c.ended, c.visited});
        EXPECT_EQ(figures.duration_seconds, c.duration);
        EXPECT_EQ(figures.urls_per_second, c.pace);
    }
}

}  // namespace
}  // namespace pelmox
