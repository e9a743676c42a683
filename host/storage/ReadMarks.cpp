// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/ReadMarks.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// Lists this short are never folded: a small set is copied as cheaply.
constexpr std::size_t kShortestFold = 32;

bool holds(const std::vector<std::int64_t>& sorted, std::int64_t id)
{
    return std::binary_search(sorted.begin(), sorted.end(), id);
}

void insertSorted(std::vector<std::int64_t>& sorted, std::int64_t id)
{
    sorted.insert(std::lower_bound(sorted.begin(), sorted.end(), id), id);
}

// The id must be in the list: for a missing one lower_bound gives the next larger id, which would
// be erased instead, or the end, which must not be erased. Both callers check with holds() first.
void eraseSorted(std::vector<std::int64_t>& sorted, std::int64_t id)
{
    sorted.erase(std::lower_bound(sorted.begin(), sorted.end(), id));
}

}  // namespace

ReadMarkSet::ReadMarkSet(Ids ids) : base_(std::make_shared<const Ids>(std::move(ids)))
{
}

ReadMarkSet::ReadMarkSet(std::shared_ptr<const Ids> base, std::vector<std::int64_t> added,
                         std::vector<std::int64_t> removed)
    : base_(std::move(base)), added_(std::move(added)), removed_(std::move(removed))
{
}

std::size_t ReadMarkSet::count(std::int64_t id) const
{
    if (!added_.empty() && holds(added_, id))
        return 1;
    return inBase(id) && (removed_.empty() || !holds(removed_, id)) ? 1 : 0;
}

std::size_t ReadMarkSet::size() const
{
    // Exact without a walk, because added_ holds no id of the base and removed_ only ids of it: a
    // base of 100 with 3 added and 2 removed gives 101.
    return base_->size() + added_.size() - removed_.size();
}

ReadMarks ReadMarkSet::with(std::int64_t id) const
{
    auto added = added_;
    auto removed = removed_;
    // A removed id of the base comes back by leaving the removed list; listing it in added too
    // would make size() count it twice.
    if (holds(removed, id))
        eraseSorted(removed, id);
    else if (!inBase(id) && !holds(added, id))
        insertSorted(added, id);
    return made(std::move(added), std::move(removed));
}

ReadMarks ReadMarkSet::without(std::int64_t id) const
{
    auto added = added_;
    auto removed = removed_;
    // The base is shared with other sets, so its ids are only hidden through removed; an id in
    // neither place changes nothing.
    if (holds(added, id))
        eraseSorted(added, id);
    else if (inBase(id) && !holds(removed, id))
        insertSorted(removed, id);
    return made(std::move(added), std::move(removed));
}

ReadMarks ReadMarkSet::made(std::vector<std::int64_t> added,
                            std::vector<std::int64_t> removed) const
{
    // A base of 10,000 ids allows 100 entries in the two lists together; up to 1,024 ids the floor
    // of 32 applies.
    const auto longest = std::max(
        kShortestFold, static_cast<std::size_t>(std::sqrt(static_cast<double>(base_->size()))));
    if (added.size() + removed.size() <= longest)
        return std::shared_ptr<const ReadMarkSet>(
            new ReadMarkSet(base_, std::move(added), std::move(removed)));
    // Folding works on a copy, as other sets may still read the old base.
    Ids ids = *base_;
    for (const auto id : removed)
        ids.erase(id);
    ids.insert(added.begin(), added.end());
    return std::make_shared<const ReadMarkSet>(std::move(ids));
}

}  // namespace host
