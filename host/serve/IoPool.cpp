// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/IoPool.h"

#include <asio/steady_timer.hpp>

namespace host::serving {

IoPool::IoPool(std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        // One thread runs each: Asio may then skip its cross-thread hand-over.
        contexts_.push_back(std::make_unique<asio::io_context>(1));
        work_.push_back(asio::make_work_guard(*contexts_.back()));
        // A timer makes the context's reactor now, with its descriptors, and
        // not at its first connection, when the host may be out of them.
        asio::steady_timer reactor(*contexts_.back());
    }
}

IoPool::~IoPool()
{
    stop();
    join();
}

IoPool::Executor IoPool::next()
{
    return contexts_[rotation_.fetch_add(1) % contexts_.size()]->get_executor();
}

void IoPool::start()
{
    for (auto& context : contexts_)
        threads_.emplace_back([&context] { context->run(); });
}

void IoPool::stop()
{
    for (auto& context : contexts_)
        context->stop();
}

void IoPool::join()
{
    for (auto& thread : threads_)
        thread.join();
    threads_.clear();
}

void IoPool::clear()
{
    work_.clear();
    contexts_.clear();
}

}  // namespace host::serving
