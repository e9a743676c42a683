// Threads for slow work (the Argon2id password checks) with bounded queues:
// when a queue is full a new job is refused at once, so a caller can say so
// instead of letting its client wait out a deadline. Jobs marked first (a
// sign-in from where the account has signed in before) have a queue of their
// own and run before the others, so a flood of guesses does not keep a known
// user waiting.
#pragma once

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
    // threads 0: two; queued 0: 32 per thread, in each queue.
    explicit CheckPool(std::size_t threads = 0, std::size_t queued = 0);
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
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace host
