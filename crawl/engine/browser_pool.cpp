/*
 * Runs a fixed number of threads, each of which tries to start one browser, visits the pages it
 * takes from a shared queue and closes the browser at the end. Tasks go in through hand_out; what
 * happens comes back as news, gathered in pending_ under mutex_ and collected with wait and then
 * take_news. The counts of starting, running and idle browsers share that lock. close tells the
 * threads to finish, and join waits for them.
 */
#include "engine/browser_pool.h"

#include <exception>
#include <utility>

#include "browser/browser_session.h"

namespace pelmox {

// What one browser's page reports, handed to the pool under its lock.
class BrowserPool::Sink : public PageSink {
public:
    Sink(BrowserPool& pool, std::uint64_t item) : pool_(pool), item_(item) {}
    void line(const std::string& text) override { pool_.post(item_, text); }
    void probed(PageProbed probed) override { pool_.post(item_, std::move(probed)); }
    void loaded(PageLoaded loaded) override { pool_.post(item_, std::move(loaded)); }
    void hold_site_until(std::chrono::steady_clock::time_point until) override
    {
        std::lock_guard lock(pool_.mutex_);
        // Several pages may ask for a pause; the latest time wins, so a shorter request cannot cut
        // a longer one.
        pool_.pending_.hold_until = pool_.pending_.hold_until ? std::max(*pool_.pending_.hold_until, until) : until;
        pool_.something_new_ = true;
        pool_.news_.notify_all();
    }

private:
    BrowserPool& pool_;
    std::uint64_t item_;
};

BrowserPool::BrowserPool(std::size_t count, StartBrowser start, VisitPage visit)
    : start_(std::move(start)), visit_(std::move(visit)), starting_(count)
{
    threads_.reserve(count);
    try {
        for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { run_browser(); });
    } catch (...) {
        // The threads that did start end with the pool; those that did not never start.
        {
            std::lock_guard lock(mutex_);
            starting_ = threads_.size();
        }
        // A constructor that throws does not run its class's destructor, and destroying a joinable
        // std::thread ends the process, so the threads are joined here.
        join();
        throw;
    }
}

BrowserPool::~BrowserPool() { join(); }

std::size_t BrowserPool::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t BrowserPool::starting() const
{
    std::lock_guard lock(mutex_);
    return starting_;
}

std::size_t BrowserPool::idle() const
{
    std::lock_guard lock(mutex_);
    return idle_;
}

void BrowserPool::hand_out(PageTask task)
{
    {
        std::lock_guard lock(mutex_);
        handed_out_.push_back(std::move(task));
        // The browser counts as busy from here on, not from when its thread wakes, so idle() does
        // not offer it twice. The caller needs an idle browser before handing out a task.
        --idle_;
    }
    tasks_.notify_one();
}

BrowserPool::News BrowserPool::take_news()
{
    std::lock_guard lock(mutex_);
    // Flag and news are reset under one lock, so an event either belongs to this batch or sets the
    // flag again for the next.
    something_new_ = false;
    return std::exchange(pending_, News{});
}

// Returns at once when news came before the call. The flag stays set until take_news, so a second
// wait without it would return at once too.
void BrowserPool::wait(std::optional<Clock::time_point> until)
{
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return something_new_; };
    if (until) news_.wait_until(lock, *until, ready);
    else news_.wait(lock, ready);
}

void BrowserPool::wake()
{
    {
        std::lock_guard lock(mutex_);
        something_new_ = true;
    }
    news_.notify_all();
}

void BrowserPool::close()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    giving_up_ = true;
    tasks_.notify_all();
}

void BrowserPool::join()
{
    close();
    // A thread is no longer joinable after its first join, so the destructor can follow an
    // explicit join.
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

void BrowserPool::post(std::uint64_t item, PageEvent event)
{
    {
        std::lock_guard lock(mutex_);
        pending_.events.emplace_back(item, std::move(event));
        something_new_ = true;
    }
    news_.notify_all();
}

void BrowserPool::run_browser()
{
    // The change runs with the lock held, so it must not take the lock itself, as post would.
    const auto report = [this](const auto& change) {
        {
            std::lock_guard lock(mutex_);
            change();
            something_new_ = true;
        }
        news_.notify_all();
    };
    std::optional<BrowserSession> browser;
    try {
        browser.emplace(start_(
            [this, &report](const std::string& line) { report([&] { pending_.lines.push_back(line); }); },
            giving_up_));
    } catch (const BrowserWaitStopped&) {
        report([this] {
            --starting_;
            pending_.start_stopped = true;
        });
        return;
    } catch (const std::exception& e) {
        const std::string why = e.what();
        report([&] {
            --starting_;
            pending_.start_failures.push_back(why);
        });
        return;
    }
    report([this] {
        --starting_;
        ++running_;
        ++idle_;
    });

    for (;;) {
        PageTask task;
        {
            std::unique_lock lock(mutex_);
            tasks_.wait(lock, [this] { return closing_ || !handed_out_.empty(); });
            // Closing alone does not end the loop: tasks still in the queue are visited first.
            if (handed_out_.empty()) break;
            task = std::move(handed_out_.front());
            handed_out_.pop_front();
        }
        Sink sink(*this, task.item);
        // Runs without the lock, so that the sink can take it. An exception that left visit_ would
        // end the process, so visit_ must handle its own.
        visit_(task.url, *browser, sink);
        report([this] { ++idle_; });
    }

    std::string close_failure;
    try {
        browser->close();
    } catch (const std::exception& e) {
        close_failure = e.what();
    }
    // The session is destroyed before the report, so running() falls only once it is gone.
    browser.reset();
    report([&] {
        --running_;
        // The thread left its loop counted as idle, so that count falls along with running_.
        --idle_;
        if (!close_failure.empty()) pending_.close_failures.push_back(close_failure);
    });
}

}  // namespace pelmox
