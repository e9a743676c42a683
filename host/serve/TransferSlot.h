// SPDX-License-Identifier: GPL-3.0-or-later
// A place among the heavy transfers the host runs at once (kMaxTransfers), given
// back when the transfer ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>

namespace host::serving {

class TransferSlot {
public:
    // A place counted in running, or none when kMaxTransfers are running.
    static std::optional<TransferSlot> take(std::atomic<std::size_t>& running);
    TransferSlot(TransferSlot&& other) noexcept;
    TransferSlot& operator=(TransferSlot&& other) noexcept;
    ~TransferSlot();

private:
    explicit TransferSlot(std::atomic<std::size_t>& running) : running_(&running) { }
    std::atomic<std::size_t>* running_;
};

}  // namespace host::serving
