// The real program in a real window: a user types an address, presses Start, and closes
// the window while the scan is busy. The program must end at once, cleanly, with no
// report and nothing of its own left running.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "child_process.h"
#include "local_server.h"
#include "process_watch.h"
#include "virtual_display.h"

namespace pelmox {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "PELMOX WEBSITE SCANNER - SLOW SINGLE THREAD CRAWL TO AVOID BANS";

template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The process group of the chromedriver that `parent` started, once it runs.
std::optional<int> driver_group_of(int parent)
{
    for (const test::ProcessInfo& p : test::all_processes())
        if (p.parent == parent && p.name == "chromedriver" && p.state != 'Z') return p.group;
    return std::nullopt;
}

class SiteCrawlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmox-app-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        workdir = pattern;
        // The first page holds the browser until the test lets it go.
        site.server().Get("/", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.get_header_value("User-Agent").find("HeadlessChrome") != std::string::npos) {
                browser_loading = true;
                std::unique_lock lock(mutex);
                released_cv.wait_for(lock, 30s, [this] { return released; });
            }
            res.set_content(R"(<a href="/next">next</a>)", "text/html");
        });
        site.start();
    }

    void TearDown() override
    {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        released_cv.notify_all();
        std::error_code ignored;
        std::filesystem::remove_all(workdir, ignored);
    }

    // What a user does: click into the URL field, replace its text, press Start.
    void type_address_and_start(const std::string& display, const std::string& address)
    {
        const std::vector<std::string> env{"DISPLAY=" + display};
        ASSERT_EQ(test::run_program({"xdotool", "mousemove", "400", "40", "click", "1"}, env), 0);
        ASSERT_EQ(test::run_program({"xdotool", "key", "ctrl+a"}, env), 0);
        ASSERT_EQ(test::run_program({"xdotool", "type", "--delay", "5", address}, env), 0);
        ASSERT_EQ(test::run_program({"xdotool", "mousemove", "50", "67", "click", "1"}, env), 0);
    }

    std::filesystem::path workdir;
    test::LocalServer site;
    std::mutex mutex;
    std::condition_variable released_cv;
    bool released = false;
    std::atomic<bool> browser_loading{false};
};

TEST_F(SiteCrawlerTest, ClosingTheWindowMidScanEndsTheProgramAtOnceWithNothingLeft)
{
    test::VirtualDisplay display;
    test::ChildProcess app({SITE_CRAWLER}, {"DISPLAY=" + display.name(), "QT_QPA_PLATFORM=xcb"},
                           workdir.string());
    std::optional<unsigned long> window;
    ASSERT_TRUE(wait_until([&] { return (window = display.find_window(kTitle)).has_value(); }, 20s));
    std::this_thread::sleep_for(300ms);  // let the window map and lay out

    type_address_and_start(display.name(), site.base_url() + "/");
    ASSERT_TRUE(wait_until([&] { return browser_loading.load(); }, 60s))
        << "the scan never reached the browser";
    const std::optional<int> driver_group = driver_group_of(app.pid());
    ASSERT_TRUE(driver_group.has_value());

    const auto closed_at = std::chrono::steady_clock::now();
    display.request_close(*window);
    const std::optional<int> status = app.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value()) << "the program did not end after its window was closed";
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, 1s);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(test::group_ends_within(*driver_group, 5s))
        << test::describe(test::running_in_group(*driver_group));
    EXPECT_TRUE(std::filesystem::is_empty(workdir)) << "an unfinished scan wrote a report";
}

}  // namespace
}  // namespace pelmox
