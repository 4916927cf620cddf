#include "browser_session.h"

#include "driver_process.h"
#include "navigation_check.h"
#include "webdriver_client.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

namespace pelmox {
namespace {

using Json = nlohmann::json;

constexpr auto kReadyBound = std::chrono::seconds(20);
constexpr auto kReadyPoll = std::chrono::milliseconds(25);

// Exactly the two switches. Downloads are blocked by preference, so that a visited
// archive is never written into the user's home.
constexpr const char* kCapabilities = R"({"alwaysMatch": {"browserName": "chrome",
    "goog:chromeOptions": {"args": ["--headless=new", "--disable-gpu"],
                           "prefs": {"download_restrictions": 3}}}})";

DocumentCheck check_document(WebDriverClient& client)
{
    const Json value = Json::parse(client.execute_script(kDocumentCheckScript), nullptr, false);
    if (!value.is_array() || value.size() != 3 || !value[0].is_boolean() || !value[1].is_string() ||
        !value[2].is_string())
        throw WebDriverError("the browser gave an unexpected answer about its document");
    return DocumentCheck{value[0].get<bool>(), value[1].get<std::string>(), value[2].get<std::string>()};
}

void wait_until_ready(WebDriverClient& client, const DriverProcess& driver)
{
    const auto deadline = std::chrono::steady_clock::now() + kReadyBound;
    while (!client.is_ready()) {
        if (driver.has_exited()) throw WebDriverError("chromedriver exited before it was ready");
        if (std::chrono::steady_clock::now() >= deadline)
            throw WebDriverError("chromedriver was not ready within 20 seconds");
        std::this_thread::sleep_for(kReadyPoll);
    }
}

}  // namespace

struct BrowserSession::Impl {
    DriverProcess driver;
    WebDriverClient client;
    bool own_source = true;  // the current document belongs to the last navigation
};

BrowserSession BrowserSession::start()
{
    const std::string program = find_chromedriver(std::getenv("PATH"));
    const int port = free_loopback_port();
    DriverProcess driver = DriverProcess::spawn(program, port);
    WebDriverClient client("http://127.0.0.1:" + std::to_string(port));
    wait_until_ready(client, driver);
    client.new_session(kCapabilities);
    // The blank start document gets its mark too, so that a first address that turns
    // into a download is told apart like any other.
    (void)check_document(client);
    return BrowserSession(std::make_unique<Impl>(Impl{std::move(driver), std::move(client), true}));
}

BrowserSession::BrowserSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BrowserSession::BrowserSession(BrowserSession&&) noexcept = default;
BrowserSession& BrowserSession::operator=(BrowserSession&&) noexcept = default;
// The driver's destructor ends its process group; the remote session goes with it.
BrowserSession::~BrowserSession() = default;

void BrowserSession::navigate(const std::string& url)
{
    impl_->own_source = false;
    impl_->client.navigate_to(url);
    const DocumentCheck check = check_document(impl_->client);
    if (auto failure = navigation_failure(check)) throw WebDriverError(*failure);
    impl_->own_source = has_own_source(check);
}

void BrowserSession::set_implicit_wait(int seconds)
{
    impl_->client.set_implicit_timeout(static_cast<long>(seconds) * 1000);
}

std::string BrowserSession::get_page_source()
{
    std::string source = impl_->client.page_source();
    if (!impl_->own_source) return {};
    return source;
}

void BrowserSession::close()
{
    if (!impl_) return;
    struct EndDriver {
        DriverProcess& driver;
        ~EndDriver() { driver.terminate(); }
    } end_driver{impl_->driver};
    if (impl_->client.has_session()) impl_->client.delete_session();
}

}  // namespace pelmox
