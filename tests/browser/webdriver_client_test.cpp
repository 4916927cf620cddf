// The WebDriver client's handling of what a driver answers, against a local server
// that answers in every way a driver might.

#include "base/page_limits.h"
#include "browser/browser_session.h"
#include "browser/document_read.h"
#include "browser/driver_process.h"
#include "failure_of.h"
#include "local_server.h"
#include "packed_text.h"
#include "webdriver/webdriver_client.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace pelmox {
namespace {

// Returns the message of the WebDriverError that the source read throws, or nothing when the read
// succeeds. The source itself is dropped, so a test that needs it has to call the client directly.
std::optional<std::string> failure_of_source(WebDriverClient& client)
{
    return test::failure_of<WebDriverError>([&client] { (void)client.page_source(); });
}

// One row of the table below: what the driver sends for a source request, and what the client must
// make of it.
struct Answer {
    const char* name;
    int status;
    const char* body;
    // An empty string is not the same as nothing: it stands for a failure whose message is empty.
    std::optional<std::string> failure;  // nothing: the source "ok" is returned
};

// Each row gets a server and a client of its own, so no connection or session is carried from one
// answer to the next.
TEST(WebDriverClient, TurnsEveryAnswerIntoASourceOrItsFailure)
{
    // The second row's raw string has the delimiter j because its text holds a closing bracket
    // followed by a quote, which would end a plain raw string early. The rows show that an error
    // object fails the command whatever the status, even with 200, and that the status is named
    // only when the body is no WebDriver answer at all.
    const Answer answers[] = {
        {"plain source", 200, R"({"value":"ok"})", std::nullopt},
        {"W3C error", 404, R"j({"value":{"error":"no such window","message":"no such window: target window already closed\n  (Session info: chrome=1)","stacktrace":""}})j",
         "no such window: target window already closed\n  (Session info: chrome=1)"},
        {"W3C error with empty message", 500, R"({"value":{"error":"unknown error","message":""}})", ""},
        {"W3C error without message", 500, R"({"value":{"error":"unknown error"}})", ""},
        {"error in a 200 answer", 200, R"({"value":{"error":"unknown error","message":"odd"}})", "odd"},
        {"not JSON", 502, "Bad Gateway", "invalid WebDriver response (HTTP 502)"},
        {"JSON without value", 200, R"({"status":0})", "invalid WebDriver response (HTTP 200)"},
        {"source that is not text", 200, R"({"value":42})", "the driver gave a page source that is not text"},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        test::LocalServer driver;
        // The handler captures the row by reference. That holds because the server is declared
        // inside the loop body and is gone before the loop moves on to the next row.
        driver.server().Get(R"(/session/s1/source)", [&](const httplib::Request&, httplib::Response& response) {
            response.status = answer.status;
            response.set_content(answer.body, "application/json");
        });
        // The id given here decides the paths that the client asks for afterwards: "s1" leads to
        // /session/s1/source. Changing it in one place alone would turn the later commands into
        // 404 answers.
        driver.server().Post("/session", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"value":{"sessionId":"s1","capabilities":{}}})", "application/json");
        });
        driver.start();
        WebDriverClient client(driver.base_url());
        client.new_session("{}");
        // Two optionals are compared, so the plain source row passes only if nothing was thrown,
        // and the two rows with an empty message pass only if something was.
        EXPECT_EQ(failure_of_source(client), answer.failure);
    }
}

// The page read's answer as a driver might give it: a packed source is unpacked, and a
// damaged one fails the page with its own message.
TEST(DocumentRead, UnpacksAPackedSourceAndRefusesADamagedOne)
{
    // 40 times "<p>caf\u00e9 \U0001F600</p>", compressed in the zlib format.
    std::string expected;
    // In UTF-8 one piece is 17 bytes, with 2 for the accented letter and 4 for the emoji, so the
    // whole text is 680 bytes. Characters of several bytes show that unpacking gives back the
    // bytes unchanged.
    for (int i = 0; i < 40; ++i) expected += "<p>caf\u00e9 \U0001F600</p>";
    // The damaged rows are made from the packed one. "cut short" lacks its last 8 base64
    // characters, which is 6 bytes and so more than the 4-byte checksum that ends a zlib stream.
    // "data past its end" has one more base64 group after the complete stream; as the packed text
    // is 44 characters long and needs no padding, the group can simply be appended.
    const struct {
        const char* name;
        std::string value;
        std::optional<std::string> failure;  // nothing: `expected` is the source
    } answers[] = {
        {"packed", R"([false, "u", "", "", "eJyzKbBLTkw7vFLhw/wZDTb6BXY2owKjAoNPAAB4gCcQ"])", std::nullopt},
        {"not base64", R"([false, "u", "", "", "eJyz*bBL"])", "the browser's packed page source is not base64"},
        {"cut short", R"([false, "u", "", "", "eJyzKbBLTkw7vFLhw/wZDTb6BXY2owKjAoNP"])",
         "the browser's packed page source did not unpack: the data ended early"},
        {"data past its end", R"([false, "u", "", "", "eJyzKbBLTkw7vFLhw/wZDTb6BXY2owKjAoNPAAB4gCcQeHg="])",
         "the browser's packed page source has data past its end"},
        {"not zlib", R"([false, "u", "", "", "aGVsbG8="])",
         "the browser's packed page source did not unpack: incorrect header check"},
        {"packed source that is not text", R"([false, "u", "", "", 7])",
         "the browser gave an unexpected answer about its document"},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        test::LocalServer driver;
        driver.server().Post("/session/s1/execute/sync", [&](const httplib::Request&, httplib::Response& response) {
            // The row's value is put in as it stands, so it has to be valid JSON itself; the
            // damage lies inside the packed string and never in the JSON around it.
            response.set_content(R"({"value":)" + answer.value + "}", "application/json");
        });
        driver.server().Post("/session", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"value":{"sessionId":"s1","capabilities":{}}})", "application/json");
        });
        driver.start();
        WebDriverClient client(driver.base_url());
        client.new_session("{}");
        std::string source;
        // Starting with Execute Script sends the read straight to the route above. It has to be a
        // variable, since read_document may change the command it is given, as the fallback test
        // further down checks.
        ReadCommand command = ReadCommand::execute_script;
        // The assignment stands inside the lambda, so a read that throws leaves the source empty
        // and only its message is compared.
        EXPECT_EQ(test::failure_of<WebDriverError>([&] { source = read_document(client, command).source; }),
                  answer.failure);
        if (!answer.failure) {
            EXPECT_EQ(source, expected);
        }
    }
}

// However far a page's packed source would unpack, the read unpacks no more than the
// bound on a page's source: a source at the bound comes whole, one a byte longer fails
// the page, and so does a deflate bomb, whose text is never allocated.
TEST(DocumentRead, UnpacksNoMoreThanTheBoundOnAPageSource)
{
    // Built from the same constant as the bound's text, so that the expected message follows when
    // the bound is changed.
    const std::string too_large = "the browser's packed page source unpacks to " + std::string(kPageSourceBoundText);
    // The first row repeats a 4-byte piece a quarter of the bound's number of times, which meets
    // the bound exactly only while it is a multiple of 4. The zero byte needs its explicit length
    // 1, because a view made from the bare literal would end at the first NUL and be empty. The
    // last row unpacks to 268435456 bytes, and it tests the limit only while the bound is lower
    // than that.
    const struct {
        const char* name;
        std::string_view piece;
        std::size_t times;
        std::optional<std::string> failure;  // nothing: the source comes whole
    } cases[] = {
        {"a source at the bound", "<br>", kMostPageSourceBytes / 4, std::nullopt},
        {"a source a byte past the bound", "<", kMostPageSourceBytes + 1, too_large},
        {"a deflate bomb of 256 MiB of zeros", std::string_view("\0", 1), std::size_t{256} << 20, too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Base64 uses neither quotes nor backslashes, so the packed text can go into the JSON
        // string without escaping. The answer is declared before the server, whose handler refers
        // to it, and so outlives it.
        const std::string answer = R"({"value":[false,"u","","",")" +
                                   test::base64_of(test::zlib_of_repeated(c.piece, c.times)) + R"("]})";
        test::LocalServer driver;
        driver.server().Post("/session/s1/execute/sync", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content(answer, "application/json");
        });
        driver.server().Post("/session", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"value":{"sessionId":"s1","capabilities":{}}})", "application/json");
        });
        driver.start();
        WebDriverClient client(driver.base_url());
        client.new_session("{}");
        std::string source;
        ReadCommand command = ReadCommand::execute_script;
        EXPECT_EQ(test::failure_of<WebDriverError>([&] { source = read_document(client, command).source; }),
                  c.failure);
        if (!c.failure) {
            // For the row at the bound this is 4 times a quarter of it. The size together with the
            // last two pieces shows that the text was not cut, without building a second text of
            // that size to compare with.
            EXPECT_EQ(source.size(), c.piece.size() * c.times);
            EXPECT_EQ(source.substr(source.size() - 8), "<br><br>");
        }
    }
}

// A driver's answer is read up to the bound on a page's source and no further, whether
// its length is announced or it streams without end; the command fails, and the client
// goes on with the next.
TEST(WebDriverClient, ReadsNoAnswerPastTheBoundOnAPageSource)
{
    // The bound counts the whole answer and not just the source in it. The head is 10 bytes and
    // the tail 2, so the longest source that still passes here is 12 bytes shorter than the bound.
    const std::string head = R"({"value":")", tail = R"("})";
    const std::string too_large = "the driver's answer is " + std::string(kPageSourceBoundText);
    const struct {
        const char* name;
        // Zero also chooses the streaming branch of the handler below, so it cannot be used for an
        // answer with an empty source.
        std::size_t source_bytes;  // 0: streamed without end
        std::optional<std::string> failure;
    } cases[] = {
        {"an answer at the bound", kMostPageSourceBytes - head.size() - tail.size(), std::nullopt},
        {"an answer a byte past it", kMostPageSourceBytes - head.size() - tail.size() + 1, too_large},
        {"an answer without end", 0, too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalServer driver;
        driver.server().Post("/session", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"value":{"sessionId":"s1","capabilities":{}}})", "application/json");
        });
        driver.server().Get("/session/s1/source", [&](const httplib::Request&, httplib::Response& response) {
            if (c.source_bytes > 0)
                return response.set_content(head + std::string(c.source_bytes, 'a') + tail, "application/json");
            // Megabyte after megabyte until the client hangs up.
            response.set_chunked_content_provider("application/json", [&head](std::size_t, httplib::DataSink& sink) {
                // One chunk is 1048576 bytes, built once for each response and sent again and
                // again.
                const std::string chunk(std::size_t{1} << 20, 'a');
                // The stream opens like a good answer, and its string is never closed. What fails
                // the command is therefore the amount of data and not a malformed beginning.
                if (!sink.write(head.data(), head.size())) return false;
                // The loop has an empty body on purpose: the write does all the work and gives
                // false once the connection is gone. If the client did not hang up, this would
                // never end.
                while (sink.write(chunk.data(), chunk.size())) {
                }
                // False tells httplib that the response was given up, so it does not try to finish
                // the chunked body.
                return false;
            });
        });
        driver.server().Get("/session/s1/url", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"value":"http://127.0.0.1/"})", "application/json");
        });
        driver.start();
        WebDriverClient client(driver.base_url());
        client.new_session("{}");
        std::string source;
        EXPECT_EQ(test::failure_of<WebDriverError>([&] { source = client.page_source(); }), c.failure);
        if (!c.failure) {
            EXPECT_EQ(source.size(), c.source_bytes);
        }
        // Asked of the same client right after the read, in the failing rows too: an answer broken
        // off halfway must not leave the client unable to send its next command.
        EXPECT_TRUE(client.session_answers(std::chrono::seconds(10)));
    }
}

// The read by Runtime.evaluate: its own answer when it has one; a source to be packed,
// a thrown exception or a failure of the command goes to Execute Script, whose answer or
// failure is the driver's own; a dialog stays the page's failure; a driver without the
// command is read by Execute Script from then on.
TEST(DocumentRead, ReadsByRuntimeEvaluateAndFallsBackToExecuteScript)
{
    // An answer of four elements carries the source as plain text in the fourth. A packed one, as
    // in the tests above, leaves the fourth empty and adds the base64 text as a fifth.
    const std::string by_script = R"({"value":[false,"u","","from the script"]})";
    const struct {
        const char* name;
        int status;
        std::string answer;  // of goog/cdp/execute
        std::string outcome;  // the source, or the failure
        // Tells a quick answer from a fallback, and shows for the dialog row that no script was
        // tried after the failure.
        bool script_ran;
        // The command that read_document leaves in its argument for the next read. Of these rows
        // only "unknown command" changes it; the other fallbacks hold for a single read.
        ReadCommand after;
    } cases[] = {
        {"an answer of its own", 200, R"({"value":{"result":{"type":"object","value":[false,"u","","quick"]}}})",
         "quick", false, ReadCommand::runtime_evaluate},
        {"a source to be packed", 200, R"({"value":{"result":{"type":"object","subtype":"null","value":null}}})",
         "from the script", true, ReadCommand::runtime_evaluate},
        {"an exception", 200,
         R"({"value":{"result":{"type":"object"},)"
         R"("exceptionDetails":{"text":"Uncaught","exception":{"description":"Error: no"}}}})",
         "from the script", true, ReadCommand::runtime_evaluate},
        {"the document went away", 500, R"({"value":{"error":"timeout","message":"timeout"}})", "from the script",
         true, ReadCommand::runtime_evaluate},
        {"a dialog", 500,
         R"({"value":{"error":"unexpected alert open","message":"unexpected alert open: {Alert text : a}"}})",
         "unexpected alert open: {Alert text : a}", false, ReadCommand::runtime_evaluate},
        {"no such command", 404, R"({"value":{"error":"unknown command","message":"unknown command"}})",
         "from the script", true, ReadCommand::execute_script},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalServer driver;
        // Atomic because the handler sets it on a thread of the server while the test reads it on
        // its own.
        std::atomic<bool> script_ran = false;
        driver.server().Post("/session/s1/goog/cdp/execute", [&](const httplib::Request& request,
                                                                  httplib::Response& response) {
            // A missing member reads as null from this temporary, so a request without the
            // expression fails the comparison.
            EXPECT_EQ(nlohmann::json::parse(request.body)["params"]["expression"], kQuickReadExpression);
            response.status = c.status;
            response.set_content(c.answer, "application/json");
        });
        driver.server().Post("/session/s1/execute/sync", [&](const httplib::Request&, httplib::Response& response) {
            script_ran = true;
            response.set_content(by_script, "application/json");
        });
        driver.server().Post("/session", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"value":{"sessionId":"s1","capabilities":{}}})", "application/json");
        });
        driver.start();
        WebDriverClient client(driver.base_url());
        client.new_session("{}");
        ReadCommand command = ReadCommand::runtime_evaluate;
        std::string outcome;
        // One string holds either result: a read that throws has assigned nothing, and its message
        // takes the place of the source. Each row can then name a single expected outcome.
        if (auto failure = test::failure_of<WebDriverError>([&] { outcome = read_document(client, command).source; }))
            outcome = *failure;
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(script_ran, c.script_ran);
        EXPECT_EQ(command, c.after);
    }
}

// Dismiss Alert: only "no such alert" means that no dialog was open; any other error
// is a failure with the driver's message.
TEST(WebDriverClient, DismissAlertTellsNoDialogFromAFailure)
{
    // The optional bool gives three results: true for a dialog dismissed, false for none open, and
    // nothing for an exception.
    struct Case {
        const char* name;
        int status;
        const char* body;
        std::optional<bool> dismissed;  // nothing: throws "gone"
    };
    // The last two rows share the status 404, so the client can tell them apart only by the error
    // code in the body.
    const Case cases[] = {
        {"dismissed", 200, R"({"value":null})", true},
        {"no dialog", 404, R"({"value":{"error":"no such alert","message":"no such alert"}})", false},
        {"other error", 404, R"({"value":{"error":"no such window","message":"gone"}})", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LocalServer driver;
        driver.server().Post("/session", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"value":{"sessionId":"s1","capabilities":{}}})", "application/json");
        });
        driver.server().Post("/session/s1/alert/dismiss", [&c](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            response.set_content(c.body, "application/json");
        });
        driver.start();
        WebDriverClient client(driver.base_url());
        client.new_session("{}");
        if (c.dismissed) {
            EXPECT_EQ(client.dismiss_alert(), *c.dismissed);
        } else {
            // The expected text is the driver's message, "gone", and not its error code, "no such
            // window".
            EXPECT_EQ(test::failure_of<WebDriverError>([&client] { (void)client.dismiss_alert(); }), "gone");
        }
    }
}

// No server is started here, so the connection to the free port is refused. The readiness check
// reports that as false, while a command throws.
TEST(WebDriverClient, TransportFailureCarriesLibcurlsMessage)
{
    WebDriverClient client("http://127.0.0.1:" + std::to_string(free_loopback_port()));
    EXPECT_FALSE(client.is_ready());
    const std::optional<std::string> failure = failure_of_source(client);
    ASSERT_TRUE(failure.has_value());
    // Only a part of the message is looked for, which leaves the client free to put other words
    // around it.
    EXPECT_NE(failure->find("Couldn't connect to server"), std::string::npos) << *failure;
}

TEST(WebDriverClient, KeepsOneConnectionForTheWholeSession)
{
    test::LocalServer driver;
    driver.server().set_keep_alive_max_count(1000);  // httplib's default closes after 5
    int requests = 0;
    // One pattern serves the new session and every later POST, such as navigation, timeouts and
    // scripts, so each of them is counted.
    driver.server().Post(R"(/session(/.*)?)", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content(R"({"value":{"sessionId":"s1"}})", "application/json");
    });
    driver.server().Get(R"(/session/s1/(source|url))", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content(R"({"value":"text"})", "application/json");
    });
    driver.server().Delete("/session/s1", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content(R"({"value":null})", "application/json");
    });
    driver.start();
    WebDriverClient client(driver.base_url());
    client.new_session("{}");
    for (int page = 0; page < 20; ++page) {
        client.navigate_to("http://127.0.0.1/");
        client.set_implicit_timeout(2000);
        (void)client.execute_script("return 1");
        EXPECT_EQ(client.page_source(), "text");
    }
    client.delete_session();
    // One request for the new session, 20 pages with 4 commands each, and one to delete the
    // session: 1 + 80 + 1 = 82. An added or dropped request in any of these client methods changes
    // the sum.
    EXPECT_EQ(requests, 82);
    // This holds only while the server's limit of 1000 requests for a connection stays above the
    // 82 sent here.
    EXPECT_EQ(client.connections_opened(), 1);
    EXPECT_FALSE(client.has_session());
}

// A driver may close a connection that has sat idle (while the worker waited for a slow
// probe, say); the next command goes out on a new one and succeeds.
TEST(WebDriverClient, GoesOnWhenTheDriverClosedTheIdleConnection)
{
    test::LocalServer driver;
    // In seconds. The pause below has to be clearly longer, or the connection would still be open
    // and nothing would be tested.
    driver.server().set_keep_alive_timeout(1);
    driver.server().Post(R"(/session(/.*)?)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"value":{"sessionId":"s1"}})", "application/json");
    });
    driver.server().Get("/session/s1/source", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"({"value":"text"})", "application/json");
    });
    driver.start();
    WebDriverClient client(driver.base_url());
    client.new_session("{}");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // the server closes after 1 s
    EXPECT_NO_THROW(client.navigate_to("http://127.0.0.1/"));
    EXPECT_EQ(client.page_source(), "text");
    // The first connection carried the new session; the second carries both the navigation and the
    // source read, which follow each other without a pause.
    EXPECT_EQ(client.connections_opened(), 2);
}

}  // namespace
}  // namespace pelmox
