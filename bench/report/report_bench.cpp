// report_bench: time and peak memory of writing a large scan's report, written three
// times over (the median time, and the spread).

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "report/spreadsheet_report.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The kernel keeps the peak as a high-water mark that does not fall when memory is freed, so a
// later call can only return the same or more. Integer division drops the fraction of a MiB.
[[nodiscard]] long peak_rss_mib() { return pelmox::bench::peak_rss_kib() / 1024; }

// Findings shaped like a big site's: long-ish paths, some errors, timeouts as issues.
[[nodiscard]] pelmox::ScanFindings make_findings(int results, int external, int issues)
{
    pelmox::ScanFindings f;
    f.results.reserve(results);
    for (int i = 0; i < results; ++i) {
        const std::string url = "https://www.site.test/catalogue/section-" + std::to_string(i % 97) +
                                "/item-" + std::to_string(i) + "?ref=listing";
        // The test for 50 has to come first, since each multiple of 50 is also a multiple of 10.
        // With 200,000 results this gives 4,000 errors, 16,000 rows of 404 and 180,000 of 200.
        if (i % 50 == 0)
            f.results.push_back({url, pelmox::kStatusError});
        else
            f.results.push_back({url, i % 10 == 0 ? 404 : 200});
        // Files are picked apart from the status: row 20 is a 404 and still adds a file, row 50 is
        // an error and adds none.
        if (i % 20 == 0) f.files.push_back(url + ".pdf");
    }
    f.external.reserve(external);
    for (int i = 0; i < external; ++i)
        f.external.push_back("https://cdn" + std::to_string(i % 7) + ".other.test/assets/" +
                             std::to_string(i) + "/bundle.min.js");
    f.issues.reserve(issues);
    for (int i = 0; i < issues; ++i)
        f.issues.push_back({"https://www.site.test/catalogue/item-" + std::to_string(i),
                            "timeout: Timed out receiving message from renderer: 30.000",
                            pelmox::kSeverityHigh});
    return f;
}

}  // namespace

int main()
{
    constexpr int kResults = 200'000, kExternal = 200'000, kIssues = 50'000, kWrites = 3;
    const pelmox::ScanFindings findings = make_findings(kResults, kExternal, kIssues);
    // Taken before the first write, so that the final peak can be set against what the findings
    // alone needed.
    const long findings_mib = peak_rss_mib();

    const pelmox::test::TempDir dir;
    const fs::path file = dir.path() / "scan_bench.xlsx";

    pelmox::bench::Spread took;
    std::vector<double> cpu_s;
    try {
        took = pelmox::bench::spread_of(pelmox::bench::time_runs(kWrites, [&] {
            // RUSAGE_SELF counts the processor time of all the process's threads, so this figure
            // can exceed the elapsed time if the writer works on several.
            const double cpu_before = pelmox::bench::cpu_ms(RUSAGE_SELF);
            pelmox::write_workbook(findings, file);
            cpu_s.push_back((pelmox::bench::cpu_ms(RUSAGE_SELF) - cpu_before) / 1e3);
        }));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report failed: %s\n", e.what());
        return 1;
    }
    // Each run writes to the same path, so this is the size of one report, not the sum of the
    // runs.
    const auto size = fs::file_size(file);

    std::printf("%-40s %12s\n", "measure", "value");
    std::printf("%-40s %12d\n", "result rows", kResults);
    std::printf("%-40s %12d\n", "external rows", kExternal);
    std::printf("%-40s %12d\n", "issue rows", kIssues);
    std::printf("%-40s %12zu\n", "file rows", findings.files.size());
    std::printf("%-40s %12.3f\n", "write time, s, median (aim < 2)", took.median);
    std::printf("%-40s %12.3f\n", "write time, s, min", took.min);
    std::printf("%-40s %12.3f\n", "write time, s, max", took.max);
    std::printf("%-40s %12.3f\n", "processor time of a write, s, median", pelmox::bench::spread_of(cpu_s).median);
    std::printf("%-40s %12.1f\n", "file size, MiB", static_cast<double>(size) / (1 << 20));
    std::printf("%-40s %12ld\n", "peak RSS with findings built, MiB", findings_mib);
    // This peak spans the findings and all the writes together, not the writer's share alone.
    std::printf("%-40s %12ld\n", "peak RSS after writing, MiB (aim < 200)", peak_rss_mib());
    return 0;
}
