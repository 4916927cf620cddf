#include "browser_session.h"

namespace pelmox {

struct BrowserSession::Impl {};

BrowserSession BrowserSession::start()
{
    throw WebDriverError("the browser session is not built yet");
}
BrowserSession::BrowserSession(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BrowserSession::BrowserSession(BrowserSession&&) noexcept = default;
BrowserSession& BrowserSession::operator=(BrowserSession&&) noexcept = default;
BrowserSession::~BrowserSession() = default;
void BrowserSession::navigate(const std::string&) { throw WebDriverError("not built yet"); }
void BrowserSession::set_implicit_wait(int) { throw WebDriverError("not built yet"); }
std::string BrowserSession::get_page_source() { throw WebDriverError("not built yet"); }
void BrowserSession::close() {}
void end_all_drivers() noexcept {}

}  // namespace pelmox
