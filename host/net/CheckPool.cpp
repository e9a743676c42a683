// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/net/CheckPool.h"

namespace host {

CheckPool::CheckPool(std::size_t threads, std::size_t queued, std::chrono::milliseconds maxWait)
    : maxWait_(maxWait)
{
    // Argon2id is memory-hard: past three or four checks at once the memory
    // bandwidth, not the cores, limits them. Measured during a flood of guesses,
    // four threads slowed a Unix sign-in 1.6 to 4 times, two threads about 1.5
    // times, at about the same sign-in time over TCP.
    if (threads == 0)
        threads = 2;
    // The queue is bounded in the first place by the time its jobs take (see
    // tryRun), which this machine decides; the count only caps the memory.
    capacity_ = queued ? queued : threads * 128;
    for (std::size_t i = 0; i < threads; ++i)
        threads_.emplace_back([this] { work(); });
}

CheckPool::~CheckPool()
{
    join();
}

bool CheckPool::tryRun(std::function<void()> job, bool first)
{
    {
        std::lock_guard lock(mutex_);
        auto& queue = first ? firstQueue_ : queue_;
        if (stopping_ || queue.size() >= capacity_)
            return false;
        // Known sign-ins run first, so only they stand ahead of a known one.
        const auto ahead = queue.size() + (first ? 0 : firstQueue_.size()) + 1;
        if (jobTime_ * static_cast<long>(ahead) / static_cast<long>(threads_.size()) > maxWait_)
            return false;
        queue.push_back(std::move(job));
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
            wake_.wait(lock,
                       [this] { return stopping_ || !firstQueue_.empty() || !queue_.empty(); });
            auto& queue = firstQueue_.empty() ? queue_ : firstQueue_;
            if (queue.empty())
                return;
            job = std::move(queue.front());
            queue.pop_front();
        }
        const auto start = std::chrono::steady_clock::now();
        job();
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        std::lock_guard lock(mutex_);
        jobTime_ = (jobTime_ * 7 + took) / 8;
    }
}

}  // namespace host
