#include "grid/remote_sessions.h"

#include "base/exit_cleanup.h"
#include "grid/remote_session_keeper.h"
#include "webdriver/webdriver_client.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace pelmox {
namespace {

struct Listed {
    WebDriverEndpoint endpoint;
    std::string session_id;
    RemoteSessionKeeper keeper;
};

// What a hurried exit still waits for the remote endpoints.
constexpr auto kExitDeleteBound = std::chrono::milliseconds(1500);

struct SessionList {
    std::mutex mutex;
    std::map<std::uint64_t, Listed> sessions;
    std::uint64_t next_key = 0;
    ExitCleanup on_exit{[] { delete_listed_remote_sessions(kExitDeleteBound); }};
};

SessionList& session_list()
{
    static SessionList instance;
    return instance;
}

}  // namespace

ListedRemoteSession::ListedRemoteSession(const WebDriverEndpoint& endpoint, const std::string& session_id)
{
    // Started before the lock is taken: a hurried exit must not wait for it.
    RemoteSessionKeeper keeper = RemoteSessionKeeper::start(endpoint, session_id);
    SessionList& list = session_list();
    std::lock_guard lock(list.mutex);
    key_ = list.next_key++;
    list.sessions.emplace(key_, Listed{endpoint, session_id, std::move(keeper)});
}

void ListedRemoteSession::deleted() noexcept
{
    SessionList& list = session_list();
    try {
        std::lock_guard lock(list.mutex);
        if (auto found = list.sessions.find(key_); found != list.sessions.end()) found->second.keeper.release();
    } catch (...) {
        // Only the lock can fail; the keeper then sends a Delete that finds nothing.
    }
}

ListedRemoteSession::~ListedRemoteSession()
{
    SessionList& list = session_list();
    try {
        std::lock_guard lock(list.mutex);
        list.sessions.erase(key_);
    } catch (...) {
        // Only the lock can fail; a stale entry costs one useless Delete at a hurried exit.
    }
}

void delete_listed_remote_sessions(std::chrono::milliseconds bound) noexcept
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + bound;
    try {
        // Sessions with a keeper are deleted by it once this process is gone.
        std::vector<std::pair<WebDriverEndpoint, std::string>> listed;
        {
            SessionList& list = session_list();
            std::lock_guard lock(list.mutex);
            for (const auto& [key, session] : list.sessions)
                if (!session.keeper.keeps()) listed.emplace_back(session.endpoint, session.session_id);
        }
        for (const auto& [endpoint, session_id] : listed) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return;
            try {
                WebDriverClient client(endpoint);
                client.attach_session(session_id);
                client.delete_session(left);
            } catch (const std::exception&) {
                // The next one may still go through.
            }
        }
    } catch (...) {
        // The program is leaving anyway.
    }
}

}  // namespace pelmox
