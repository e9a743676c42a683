// SPDX-License-Identifier: GPL-3.0-or-later
// One io_context per I/O thread, each run by its own thread. A connection is
// pinned to one of them, so its reads, requests and writes run on one thread,
// in order, without a strand or a hop between threads.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace host::serving {

class IoPool {
public:
    using Executor = asio::io_context::executor_type;

    explicit IoPool(std::size_t size);
    ~IoPool();
    IoPool(const IoPool&) = delete;
    IoPool& operator=(const IoPool&) = delete;

    // Connections are dealt out in turn.
    Executor next();
    void start();
    void stop();
    void join();
    // Destroys the contexts with the handlers they still hold.
    void clear();

private:
    std::vector<std::unique_ptr<asio::io_context>> contexts_;
    std::vector<asio::executor_work_guard<Executor>> work_;
    std::vector<std::thread> threads_;
    std::atomic<std::size_t> rotation_ = 0;
};

}  // namespace host::serving
