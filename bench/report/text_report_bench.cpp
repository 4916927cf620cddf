// text_report_bench: the memory and time of writing a million-row scan's report as JSON
// and as JUnit XML. Both are written row by row from the findings, so what they add to
// the findings' own memory must stay flat, whatever the number of rows: the figure to
// watch is each writer's growth of the peak resident memory over the findings'.

#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "report/json_report.h"
#include "report/junit_report.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Shaped like a big site's: one URL in ten broken, some issues, checked external links,
// and a sheet of checks, so that every part of both writers has work.
[[nodiscard]] pelmox::ScanFindings make_findings(int results, int external)
{
    pelmox::ScanFindings f;
    f.results.reserve(results);
    for (int i = 0; i < results; ++i) {
        std::string url = "https://www.site.test/catalogue/section-" + std::to_string(i % 97) + "/item-" +
                          std::to_string(i) + "?ref=listing";
        if (i % 50 == 0) f.issues.push_back({url, "timeout: Timed out receiving message from renderer: 30.000"});
        if (i % 20 == 0) f.files.push_back(url);
        f.results.push_back({std::move(url), i % 10 == 0 ? pelmox::StatusValue(404) : pelmox::StatusValue(200)});
    }
    f.external_checked = true;
    for (int i = 0; i < external; ++i) {
        f.external.push_back("https://cdn" + std::to_string(i % 7) + ".other.test/assets/" + std::to_string(i) + ".js");
        f.external_status.emplace_back(i % 3 == 0 ? pelmox::StatusValue(pelmox::kStatusError)
                                                  : pelmox::StatusValue(200));
    }
    f.scan.start_url = "https://www.site.test/";
    f.optional_sheets.push_back({"Checks",
                                 [](const pelmox::ScanFindings& written, const pelmox::SheetRowSink& add) {
                                     for (std::size_t i = 0; i < written.results.size(); i += 4) {
                                         const std::array<pelmox::SheetCell, 2> row{
                                             std::string_view(written.results[i].url), int(i % 8 == 0 ? 404 : 200)};
                                         add(row);
                                     }
                                 },
                                 {"URL", "Status"},
                                 pelmox::SheetRows::checks});
    return f;
}

// The peak resident memory is set back to what the process holds now (Linux 4.0 on),
// so that one writer's peak is not another's.
[[nodiscard]] bool reset_peak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

[[nodiscard]] long current_rss_kib()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    return 0;
}

struct Written {
    double seconds = 0;
    long growth_mib = 0;
    double file_mib = 0;
};

[[nodiscard]] Written measure(const fs::path& file, const std::function<void()>& write)
{
    const long before = current_rss_kib();
    const bool reset = reset_peak();
    const auto start = pelmox::bench::Clock::now();
    write();
    Written written;
    written.seconds = pelmox::bench::seconds_since(start);
    written.growth_mib = reset ? (pelmox::bench::peak_rss_kib() - before) / 1024 : -1;
    written.file_mib = static_cast<double>(fs::file_size(file)) / (1 << 20);
    fs::remove(file);
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    const int results = argc > 1 ? std::stoi(argv[1]) : 1'000'000;
    const int external = results / 5;
    const pelmox::ScanFindings findings = make_findings(results, external);
    const long findings_mib = pelmox::bench::peak_rss_kib() / 1024;
    const pelmox::ReportHeader header{"text_report_bench", {}};
    const pelmox::test::TempDir dir;
    const fs::path json = dir.path() / "report.json";
    const fs::path junit = dir.path() / "report.xml";

    Written json_written;
    Written junit_written;
    try {
        json_written = measure(json, [&] { pelmox::write_json_report(findings, header, json); });
        junit_written = measure(junit, [&] { pelmox::write_junit_report(findings, header, junit); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report failed: %s\n", e.what());
        return 1;
    }

    std::printf("%-52s %12s\n", "measure", "value");
    std::printf("%-52s %12d\n", "result rows", results);
    std::printf("%-52s %12d\n", "external rows (checked)", external);
    std::printf("%-52s %12ld\n", "peak RSS with findings built, MiB", findings_mib);
    std::printf("%-52s %12.2f\n", "JSON: write time, s", json_written.seconds);
    std::printf("%-52s %12.1f\n", "JSON: file size, MiB", json_written.file_mib);
    std::printf("%-52s %12ld\n", "JSON: peak RSS growth while writing, MiB (aim < 16)", json_written.growth_mib);
    std::printf("%-52s %12.2f\n", "JUnit: write time, s", junit_written.seconds);
    std::printf("%-52s %12.1f\n", "JUnit: file size, MiB", junit_written.file_mib);
    std::printf("%-52s %12ld\n", "JUnit: peak RSS growth while writing, MiB (aim < 16)", junit_written.growth_mib);
    return 0;
}
