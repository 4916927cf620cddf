#pragma once
// Scans through the real window under a fault, with what every fault test looks at
// afterwards: the lines of the crawl, the reports in the working directory, and what is
// left in the scan's temporary folder (TMPDIR points at a folder of the test's own, so
// that whatever the driver and the browser leave there is seen).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scan_fixture.h"

namespace pelmox::test {

class FaultFixture : public ScanFixture {
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        before_ = entries(scratch_.path());  // the test's own folders, made before the scan
    }

    // The log text after "Browser ready." up to the report line, line feeds kept.
    [[nodiscard]] std::string crawl_text() const
    {
        const std::string all = scanner.log_box->toPlainText().toStdString();
        const std::string ready = "Browser ready.\n";
        const std::size_t begin = all.find(ready);
        if (begin == std::string::npos) return {};
        std::size_t end = all.find("EXCEL SAVED \u2192 ", begin);
        if (end == std::string::npos) end = all.size();
        return all.substr(begin + ready.size(), end - begin - ready.size());
    }

    [[nodiscard]] static std::vector<std::filesystem::path> entries(const std::filesystem::path& dir)
    {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) found.push_back(entry.path());
        return found;
    }
    [[nodiscard]] std::vector<std::filesystem::path> reports() const { return entries(workdir_.path()); }
    // What appeared in TMPDIR since SetUp.
    [[nodiscard]] std::vector<std::filesystem::path> left_in_temp() const
    {
        std::vector<std::filesystem::path> left;
        for (const std::filesystem::path& entry : entries(scratch_.path()))
            if (std::find(before_.begin(), before_.end(), entry) == before_.end()) left.push_back(entry);
        return left;
    }

    // The report line that ended the last scan names the one file in the working folder.
    void expect_one_saved_report() const
    {
        const std::vector<std::filesystem::path> files = reports();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(log_lines().back(), "EXCEL SAVED \u2192 " + files[0].string());
    }

private:
    TempDir scratch_;
    ScopedEnv tmpdir_{"TMPDIR", scratch_.path().string()};
    std::vector<std::filesystem::path> before_;
};

}  // namespace pelmox::test
