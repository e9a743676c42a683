/*
 * Runs queued jobs on a fixed set of threads: tryRun() appends a job or refuses it when the queue
 * is full, and work() takes jobs from the front. join() bars new jobs, lets the threads empty the
 * queue and waits for them to end.
 */
#include "host/CheckPool.h"

#include <algorithm>

namespace host {

CheckPool::CheckPool(std::size_t threads, std::size_t queued)
{
    if (threads == 0)
        threads = std::max(2u, std::thread::hardware_concurrency());
    // A check takes tens of milliseconds: 32 waiting per thread are checked in
    // a second or two, well inside the handshake's ten.
    capacity_ = queued ? queued : threads * 32;
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

CheckPool::~CheckPool()
{
    join();
}

bool CheckPool::tryRun(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || queue_.size() >= capacity_)
            return false;
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void CheckPool::join()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // joinable() makes a second call harmless, as when the destructor follows an explicit join().
    for (auto& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void CheckPool::work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Empty after the wait means stopping; while jobs remain, a stopping pool still runs
            // them.
            if (queue_.empty())
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        // Run without the lock, so a slow job holds up neither tryRun() nor the other threads.
        job();
    }
}

}  // namespace host
