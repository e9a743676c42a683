// SPDX-License-Identifier: GPL-3.0-or-later
// The ids of the articles an account has read, as a value that never changes once
// made, so a reader holds it without a lock. It is a large base, shared by every
// set made from it, and two short sorted lists: the ids added since and those
// removed since. A mark makes a new set that copies only the short lists; once
// they outgrow the square root of the base they are folded into a new base, so a
// mark costs about that many copies, not the whole set.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace host {

class ReadMarkSet;
using ReadMarks = std::shared_ptr<const ReadMarkSet>;

class ReadMarkSet {
public:
    using Ids = std::unordered_set<std::int64_t>;

    explicit ReadMarkSet(Ids ids = {});

    // 1 when the article was read, else 0 (as a set counts).
    std::size_t count(std::int64_t id) const;
    std::size_t size() const;
    bool empty() const { return size() == 0; }

    // This set with id added, or removed; this one stays as it is.
    ReadMarks with(std::int64_t id) const;
    ReadMarks without(std::int64_t id) const;

private:
    ReadMarkSet(std::shared_ptr<const Ids> base, std::vector<std::int64_t> added,
                std::vector<std::int64_t> removed);
    bool inBase(std::int64_t id) const { return base_->count(id) != 0; }
    // The set of these lists on this base, folded into a new base when they are long.
    ReadMarks made(std::vector<std::int64_t> added, std::vector<std::int64_t> removed) const;

    std::shared_ptr<const Ids> base_;
    std::vector<std::int64_t> added_;  // sorted, none in the base
    std::vector<std::int64_t> removed_;  // sorted, each in the base
};

}  // namespace host
