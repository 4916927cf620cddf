// Time and peak memory of writing a large scan's report.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "spreadsheet_report.h"

namespace {

namespace fs = std::filesystem;

[[nodiscard]] long peak_rss_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;  // kilobytes on Linux
}

// Findings shaped like a big site's: long-ish paths, some errors, timeouts as issues.
[[nodiscard]] pelmox::ScanFindings make_findings(int results, int external, int issues)
{
    pelmox::ScanFindings f;
    f.results.reserve(results);
    for (int i = 0; i < results; ++i) {
        const std::string url = "https://www.site.test/catalogue/section-" + std::to_string(i % 97) +
                                "/item-" + std::to_string(i) + "?ref=listing";
        if (i % 50 == 0)
            f.results.push_back({url, pelmox::kStatusError});
        else
            f.results.push_back({url, i % 10 == 0 ? 404 : 200});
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
    constexpr int kResults = 200'000, kExternal = 200'000, kIssues = 50'000;
    const pelmox::ScanFindings findings = make_findings(kResults, kExternal, kIssues);
    const long findings_mib = peak_rss_mib();

    std::string pattern = (fs::temp_directory_path() / "pelmox-report-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path file = dir / "scan_bench.xlsx";

    const auto start = std::chrono::steady_clock::now();
    try {
        pelmox::write_workbook(findings, file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report failed: %s\n", e.what());
        fs::remove_all(dir);
        return 1;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const auto size = fs::file_size(file);
    fs::remove_all(dir);

    std::printf("%-40s %12s\n", "measure", "value");
    std::printf("%-40s %12d\n", "result rows", kResults);
    std::printf("%-40s %12d\n", "external rows", kExternal);
    std::printf("%-40s %12d\n", "issue rows", kIssues);
    std::printf("%-40s %12zu\n", "file rows", findings.files.size());
    std::printf("%-40s %12.3f\n", "write time, s (aim < 2)", took.count());
    std::printf("%-40s %12.1f\n", "file size, MiB", static_cast<double>(size) / (1 << 20));
    std::printf("%-40s %12ld\n", "peak RSS with findings built, MiB", findings_mib);
    std::printf("%-40s %12ld\n", "peak RSS after writing, MiB (aim < 200)", peak_rss_mib());
    return 0;
}
