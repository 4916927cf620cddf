// The remote endpoint as a user gives it: what is taken from the text, what is refused
// with which message, and that no message shows the endpoint's password.

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/scan_option_checks.h"
#include "flags/scan_flags.h"
#include "webdriver/webdriver_endpoint.h"

namespace pelmox {
namespace {

struct EndpointCase {
    const char* text;
    const char* url;  // null: refused
    const char* user;
    const char* password;
};

TEST(WebDriverEndpoint, KeepsTheAddressAndTheCredentialsApart)
{
    const std::vector<EndpointCase> cases = {
        {"http://127.0.0.1:4444", "http://127.0.0.1:4444", "", ""},
        {"http://grid:4444/", "http://grid:4444", "", ""},
        {"HTTPS://grid.example/wd/hub/", "https://grid.example/wd/hub", "", ""},
        {"http://[::1]:4444", "http://[::1]:4444", "", ""},
        {"http://scan-bot:s3cret@grid:4444", "http://grid:4444", "scan-bot", "s3cret"},
        {"http://scan%20bot:p%40ss%3Aw%2Frd@grid:4444/wd/hub", "http://grid:4444/wd/hub", "scan bot", "p@ss:w/rd"},
        {"http://scan-bot@grid", "http://grid", "scan-bot", ""},
        {"http://:s3cret@grid", "http://grid", "", "s3cret"},
        {"", nullptr, nullptr, nullptr},
        {"grid:4444", nullptr, nullptr, nullptr},
        {"ftp://u:s3cret@grid", nullptr, nullptr, nullptr},
        {"http://", nullptr, nullptr, nullptr},
        {"http://u:s3cret@grid:4444?x=1", nullptr, nullptr, nullptr},
        {"http://u:s3cret@grid:4444/#top", nullptr, nullptr, nullptr},
        {"http://u:s3cret@grid:99999", nullptr, nullptr, nullptr},
        {"http://u:s3cret@gr id:4444", nullptr, nullptr, nullptr},
        {"http://u:s3c/ret@grid:4444", nullptr, nullptr, nullptr},
    };
    for (const EndpointCase& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.url == nullptr) {
            try {
                (void)parse_webdriver_endpoint(c.text);
                ADD_FAILURE() << "accepted";
            } catch (const EndpointError& e) {
                EXPECT_EQ(std::string(e.what()).find("s3c"), std::string::npos) << e.what();
            }
            continue;
        }
        const WebDriverEndpoint endpoint = parse_webdriver_endpoint(c.text);
        EXPECT_EQ(endpoint.url, c.url);
        EXPECT_EQ(endpoint.user, c.user);
        EXPECT_EQ(endpoint.password, c.password);
        EXPECT_EQ(endpoint.has_credentials(), *c.user != '\0' || *c.password != '\0');
    }
}

TEST(WebDriverEndpoint, ShownWithoutUserInformation)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://grid:4444/wd/hub", "http://grid:4444/wd/hub"},
        {"http://u:secret@grid:4444", "http://***@grid:4444"},
        {"http://u:se/cr@et@grid:4444/x", "http://***@grid:4444/x"},
        {"u:secret@grid:4444", "***@grid:4444"},
        {"http://grid/a@b", "http://***@b"},  // more hidden than needed, never less
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(without_user_information(text), shown) << text;
}

// The flags as both front ends take them: parsed by add_scan_flags, then checked by
// check_scan_options. Gives the message of the first refusal, or nothing.
std::optional<std::string> refusal(std::vector<std::string> args, ScanOptions& options)
{
    CLI::App app;
    add_scan_flags(app, options);
    std::vector<const char*> argv = {"scanner"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
        check_scan_options(options);
    } catch (const CLI::ParseError& e) {
        return std::string(e.what());
    } catch (const OptionsError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

TEST(WebDriverFlags, SetTheEndpointAndTheWaitOrRefuseThem)
{
    ScanOptions plain;
    EXPECT_EQ(refusal({}, plain), std::nullopt);
    EXPECT_EQ(plain.webdriver_url, "");
    EXPECT_EQ(plain.webdriver_wait_seconds, 360);

    ScanOptions remote;
    EXPECT_EQ(refusal({"--webdriver", "http://u:s3cret@grid:4444", "--webdriver-wait", "900"}, remote), std::nullopt);
    EXPECT_EQ(remote.webdriver_url, "http://u:s3cret@grid:4444");
    EXPECT_EQ(remote.webdriver_wait_seconds, 900);

    const std::vector<std::vector<std::string>> refused = {
        {"--webdriver-wait", "60"},  // a wait with no endpoint to wait on
        {"--webdriver", "http://grid:4444", "--webdriver-wait", "0"},
        {"--webdriver", "http://grid:4444", "--webdriver-wait", "86401"},
        {"--webdriver", "ftp://u:s3cret@grid"},
        {"--webdriver", "http://u:s3cret@grid:4444/?q"},
    };
    for (const auto& args : refused) {
        ScanOptions options;
        const std::optional<std::string> message = refusal(args, options);
        ASSERT_TRUE(message.has_value()) << args.back();
        EXPECT_EQ(message->find("s3cret"), std::string::npos) << *message;
    }
}

// From the environment, a password stays off the command line, where any user of the
// machine can read it.
TEST(WebDriverFlags, TakeTheEndpointFromTheEnvironment)
{
    ::setenv("PELMOX_WEBDRIVER_URL", "http://u:s3cret@grid:4444", 1);
    ScanOptions options;
    const std::optional<std::string> message = refusal({"--webdriver-wait", "30"}, options);
    ::unsetenv("PELMOX_WEBDRIVER_URL");
    EXPECT_EQ(message, std::nullopt);
    EXPECT_EQ(options.webdriver_url, "http://u:s3cret@grid:4444");
    EXPECT_EQ(options.webdriver_wait_seconds, 30);
}

}  // namespace
}  // namespace pelmox
