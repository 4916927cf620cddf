/*
 * Keeps a process-wide list of open remote sessions, so that a program on its way out can delete
 * those still open. Constructing a ListedRemoteSession adds an entry and destroying it removes
 * that entry, while delete_listed_remote_sessions works through whatever remains. One mutex guards
 * the list.
 */
#include "remote_sessions.h"

#include "webdriver_client.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace pelmox {
namespace {

struct Listed {
    WebDriverEndpoint endpoint;
    std::string session_id;
};

struct SessionList {
    std::mutex mutex;
    std::map<std::uint64_t, Listed> sessions;
    // Counts up and is not reused, so a destructor erases its own entry even if two entries hold
    // the same session id.
    std::uint64_t next_key = 0;
};

SessionList& session_list()
{
    static SessionList instance;
    return instance;
}

}  // namespace

ListedRemoteSession::ListedRemoteSession(const WebDriverEndpoint& endpoint, const std::string& session_id)
{
    SessionList& list = session_list();
    std::lock_guard lock(list.mutex);
    key_ = list.next_key++;
    list.sessions.emplace(key_, Listed{endpoint, session_id});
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
        std::vector<Listed> listed;
        {
            SessionList& list = session_list();
            std::lock_guard lock(list.mutex);
            // Copied so that the lock is released before the slow Deletes, which would otherwise
            // block constructors and destructors in other threads.
            for (const auto& [key, session] : list.sessions) listed.push_back(session);
        }
        for (const Listed& session : listed) {
            // All sessions share one bound: of 5000 ms, a first Delete that takes 3000 leaves 2000
            // for the second.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return;
            try {
                WebDriverClient client(session.endpoint);
                client.attach_session(session.session_id);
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
