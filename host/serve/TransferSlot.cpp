// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/serve/TransferSlot.h"

#include "host/serve/Limits.h"

#include <utility>

namespace host::serving {

// Counts running transfers in a shared atomic: take adds itself first and steps back when the
// limit was already reached, so two callers cannot both get the last place, and the destructor
// gives the place back.
std::optional<TransferSlot> TransferSlot::take(std::atomic<std::size_t>& running)
{
    if (running.fetch_add(1) >= kMaxTransfers) {
        --running;
        return std::nullopt;
    }
    return TransferSlot(running);
}

TransferSlot::TransferSlot(TransferSlot&& other) noexcept
    : running_(std::exchange(other.running_, nullptr))
{
}

TransferSlot& TransferSlot::operator=(TransferSlot&& other) noexcept
{
    // Swapped, so the place held here is given back when other is destroyed.
    std::swap(running_, other.running_);
    return *this;
}

TransferSlot::~TransferSlot()
{
    if (running_)
        --*running_;
}

}  // namespace host::serving
