// SPDX-License-Identifier: GPL-3.0-or-later
// A 64-bit counter in a small file that every process opening it maps into its
// memory: a step taken by one is seen by the others at their next look, without
// a system call. Processes on one data directory tell each other of changes so.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace host {

class SharedCounter {
public:
    // Opens file, making it (owned like ownerOf, so a root-run command does not
    // lock the host's own user out) when it is missing; nullptr when it cannot.
    static std::unique_ptr<SharedCounter> open(const std::filesystem::path& file,
                                               const std::filesystem::path& ownerOf);
    ~SharedCounter();
    SharedCounter(const SharedCounter&) = delete;
    SharedCounter& operator=(const SharedCounter&) = delete;

    std::uint64_t value() const { return counter().load(std::memory_order_acquire); }
    void step() { counter().fetch_add(1, std::memory_order_acq_rel); }

private:
    explicit SharedCounter(std::uint64_t* word) : word_(word) { }
    // Lock-free, so it works the same between processes as between threads.
    static_assert(std::atomic_ref<std::uint64_t>::is_always_lock_free);
    std::atomic_ref<std::uint64_t> counter() const { return std::atomic_ref(*word_); }

    std::uint64_t* word_;
};

}  // namespace host
