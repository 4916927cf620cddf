// The checks of --check-anchors and --detect-soft-404 in a scan killed while a page
// loads, then resumed: the sheets "Anchors", "Soft 404s" and "Found on", and the issues,
// equal those of a scan never interrupted, and the resumed scan does not ask the site for
// an address that cannot exist again. pelmox-scan with the real Chromium.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "gate.h"
#include "local_server.h"
#include "scan_process.h"
#include "temp_dir.h"
#include "workbook_reader.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Every text cell that holds `from` gets `to` in its place.
json replaced(json value, const std::string& from, const std::string& to)
{
    if (value.is_string()) {
        std::string text = value;
        for (std::size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), to), at += to.size();
        return text;
    }
    if (value.is_array() || value.is_object())
        for (auto& item : value) item = replaced(item, from, to);
    return value;
}

class CheckResumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        httplib::Server& server = site.server();
        test::serve_page(server, "/", R"(<title>Home</title><p>Home of the shop.</p>
            <a href="/doc#intro">holds</a> <a href="/doc#gone">missing</a> <a href="/held#later">held page</a>
            <a href="/old-page">soft 404</a> <a href="/tail#nope">tail</a>)");
        test::serve_page(server, "/doc", R"(<title>Doc</title><h2 id="intro">Intro</h2>
            <a href="/#nowhere">back</a> <a href="/another-old">another</a>)");
        server.Get("/held", [this](const httplib::Request& request, httplib::Response& response) {
            // The browser's load waits while the test wants; the probe's HEAD does not.
            if (request.method == "GET" && holding) gate.pass();
            response.set_content(R"(<title>Held</title><p id="later">later</p><a href="/doc#gone">again</a>)",
                                 "text/html");
        });
        test::serve_page(server, "/tail", "<title>Tail</title><p>the end</p>");
        server.Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                unknown.push_back(request.path);
            }
            response.set_content("<title>Not found</title><p>No page at " + request.path + ".</p>", "text/html");
        });
        site.start();
        b = site.base_url();
    }

    [[nodiscard]] test::ScanSetup setup() const
    {
        return {.env = {"TMPDIR=" + temp.path().string()}, .workdir = work.path()};
    }
    [[nodiscard]] std::string at(const char* name) const { return (work.path() / name).string(); }

    // The address a run's log says it asked, or an earlier run asked.
    [[nodiscard]] std::string asked(const std::vector<std::string>& log) const
    {
        const std::string prefix = "[SOFT 404] ";
        for (const std::string& line : log) {
            if (line.rfind(prefix + "asking ", 0) == 0)
                return line.substr(prefix.size() + 7, line.find(", which") - prefix.size() - 7);
            if (line.find("asked by an earlier run") != std::string::npos)
                return line.substr(prefix.size(), line.find(" \u2192") - prefix.size());
        }
        return {};
    }

    [[nodiscard]] std::size_t unknown_asked() 
    {
        std::lock_guard lock(mutex);
        std::size_t asked = 0;
        for (const std::string& path : unknown) asked += path.find("/old-page") == std::string::npos &&
                                                         path.find("/another-old") == std::string::npos &&
                                                         path != "/favicon.ico";
        return asked;
    }

    test::LocalServer site;
    test::Gate gate;
    test::OpenOnExit open_gate{gate};
    std::atomic<bool> holding{false};
    std::mutex mutex;
    std::vector<std::string> unknown;
    std::string b;
    test::TempDir work{"pelmox-check-resume-"};
    test::TempDir temp{"pelmox-check-resume-tmp-"};
};

TEST_F(CheckResumeTest, AScanKilledWhileAPageLoadsGivesTheSameSheetsOnceResumed)
{
    const std::vector<std::string> checks{"--check-anchors", "--detect-soft-404", "--found-on"};
    const auto with_checks = [&](std::vector<std::string> args) {
        args.insert(args.end(), checks.begin(), checks.end());
        return args;
    };
    const test::ScanRun whole = test::run_scan_to_end(with_checks({b + "/", "-o", at("whole.xlsx")}), setup());
    ASSERT_EQ(whole.status, 1) << whole.err;
    const std::string whole_address = asked(whole.out);
    ASSERT_FALSE(whole_address.empty());
    const json expected = replaced(test::read_workbook(at("whole.xlsx")), whole_address, "ADDRESS");
    ASSERT_EQ(test::sheet_values(expected, "Anchors").size(), 4u) << expected.dump();
    ASSERT_EQ(test::sheet_values(expected, "Soft 404s").size(), 2u) << expected.dump();

    const std::string journal = at("scan.journal");
    std::string first_address;
    {
        holding = true;
        test::ScanProcess scan(with_checks({b + "/", "--journal", journal, "-o", at("resumed.xlsx")}), setup());
        ASSERT_TRUE(gate.arrived_within(60000ms)) << "the scan never loaded the held page";
        first_address = asked(scan.out_lines());
        scan.kill_with_driver();
        holding = false;
        gate.open();
    }
    ASSERT_FALSE(first_address.empty());
    const std::size_t asked_before = unknown_asked();

    const test::ScanRun resumed = test::run_scan_to_end(with_checks({"--resume", journal, "-o", at("resumed.xlsx")}), setup());
    ASSERT_EQ(resumed.status, 1) << resumed.err;
    EXPECT_EQ(asked(resumed.out), first_address);
    EXPECT_EQ(unknown_asked(), asked_before) << "the resumed scan asked for an unknown address again";
    EXPECT_EQ(replaced(test::read_workbook(at("resumed.xlsx")), first_address, "ADDRESS"), expected);

    // And so does the report made from the finished journal.
    const test::ScanRun from =
        test::run_scan_to_end(with_checks({"--report-from", journal, "-o", at("from.xlsx")}), setup());
    ASSERT_EQ(from.status, 1) << from.err;
    EXPECT_EQ(replaced(test::read_workbook(at("from.xlsx")), first_address, "ADDRESS"), expected);
}

}  // namespace
}  // namespace pelmox
