// SPDX-License-Identifier: GPL-3.0-or-later
// The type of the program-wide article table behind the browser's list
// (ArticleList). Entry i (counted from 1) belongs to line i - 1 of the list. It
// outlives the browser window, so the viewer's Prev and Next and the editing
// commands can use it.
#pragma once

#include "protocol/Records.h"

#include <cstdint>
#include <vector>

class ArticleTable {
public:
    int count() const { return static_cast<int>(entries_.size()); }  // ArticleCount
    // 1 <= i <= count().
    const protocol::ArticleListEntry& entry(int i) const { return entries_.at(i - 1); }
    protocol::ArticleListEntry& entry(int i) { return entries_.at(i - 1); }
    // The index of article `number`'s entry; 0 when the table has none. What ran
    // events (a message box) may have changed the table: look the entry up again.
    int find(std::int16_t number) const
    {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].Number == number)
                return static_cast<int>(i) + 1;
        return 0;
    }
    void append(const protocol::ArticleListEntry& entry) { entries_.push_back(entry); }
    // Later entries move one place down.
    void remove(int i) { entries_.erase(entries_.begin() + (i - 1)); }
    void clear() { entries_.clear(); }

    // The entry of the article shown in the viewer.
    int CurrentEntry = 0;

private:
    std::vector<protocol::ArticleListEntry> entries_;
};
