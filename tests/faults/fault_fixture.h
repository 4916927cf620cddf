#pragma once
// Scans through the real window under a fault, with what every fault test looks at
// afterwards: the lines of the crawl, the reports in the working directory, and what is
// left in the scan's temporary folder (TMPDIR points at a folder of the test's own, so
// that whatever the driver and the browser leave there is seen).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "scan_fixture.h"

namespace pelmox::test {

class FaultFixture : public ScanFixture {
protected:
    void SetUp() override
    {
        ScanFixture::SetUp();
        before_ = folder_entries(scratch_.path());  // the test's own folders, made before the scan
    }

    // The crawl's lines, each with its line feed.
    [[nodiscard]] std::string crawl_text() const
    {
        std::string text;
        for (const std::string& line : crawl_lines()) text += line + "\n";
        return text;
    }

    // What appeared in TMPDIR since SetUp.
    [[nodiscard]] std::vector<std::filesystem::path> left_in_temp() const
    {
        std::vector<std::filesystem::path> left;
        for (const std::filesystem::path& entry : folder_entries(scratch_.path()))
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
