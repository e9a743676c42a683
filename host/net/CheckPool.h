// SPDX-License-Identifier: GPL-3.0-or-later
// Threads for slow work (the Argon2id password checks) with bounded queues:
// when a queue is full, or a new job would wait longer than its caller's
// deadline allows, the job is refused at once, so the caller can say so instead
// of letting its client wait out the deadline. Jobs marked first (a
// sign-in from where the account has signed in before) have a queue of their
// own and run before the others, so a flood of guesses does not keep a known
// user waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class CheckPool {
public:
    // threads 0: two; queued 0: 128 per thread, in each queue. A job is also
    // refused when the jobs ahead of it, at the time jobs have been taking,
    // would keep it waiting longer than maxWait.
    explicit CheckPool(std::size_t threads = 0, std::size_t queued = 0,
                       std::chrono::milliseconds maxWait = std::chrono::seconds(7));
    ~CheckPool();
    CheckPool(const CheckPool&) = delete;
    CheckPool& operator=(const CheckPool&) = delete;

    // False when its queue is full; the job then never runs.
    bool tryRun(std::function<void()> job, bool first = false);
    // Finishes the queued jobs and ends the threads.
    void join();

private:
    void work();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> firstQueue_;
    std::deque<std::function<void()>> queue_;
    std::size_t capacity_;
    std::chrono::milliseconds maxWait_;
    // A moving average of how long a job takes, from a guess on the slow side
    // so that a storm arriving before the first check ends is not all queued.
    std::chrono::microseconds jobTime_ = std::chrono::milliseconds(100);
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace host
