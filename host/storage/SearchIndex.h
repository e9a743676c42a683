// SPDX-License-Identifier: GPL-3.0-or-later
// The full-text index of the articles, as both SQL backends keep it: one entry per
// article with its topic, author and text, written in the transaction of every
// change to the article, and queried with an expression built from checked words
// (ArticleSearch.h) and bound, never spliced into the SQL.
#pragma once

#include "host/storage/ArticleSearch.h"
#include "host/storage/SqlDatabase.h"

#include <cstdint>
#include <string>

namespace host {

struct SearchIndexDialect {
    // Binds topic, author, text (UTF-8) and the article's id: its entry, made or replaced.
    const char* write;
    // Binds the id: its entry removed; null where the entry goes with the article's row.
    const char* remove;
    // Every entry removed, before a rebuild; null where a rebuild overwrites them all.
    const char* clear;
    // "SELECT a.id, a.number, a.topic FROM ... WHERE" with the match expression as
    // its first parameter: the matching articles, as "a".
    const char* select;
    // The same for a search of the topics alone, which a backend may keep apart;
    // null: select.
    const char* selectByTopic;
    // "ORDER BY ...": the newest first, the order the index hands them out in.
    const char* order;
    // The match expression of the backend's query language for the search.
    std::string (*expression)(const ArticleSearch& search);
};

// The article's entry, from what is stored of it now; nothing when there is no
// article with that id.
void indexArticle(SqlDatabase& db, const SearchIndexDialect& dialect, std::int64_t id);
void removeFromIndex(SqlDatabase& db, const SearchIndexDialect& dialect, std::int64_t id);
// Every article's entry written afresh: after an upgrade made the index.
void rebuildSearchIndex(SqlDatabase& db, const SearchIndexDialect& dialect);

// SQLite's FTS5: {topic author body} : ("word"* AND ...).
std::string fts5Expression(const ArticleSearch& search);
// PostgreSQL's tsquery over weights A (topic), B (author), C (text): 'word':*AB & ...;
// without weights when all three are searched, which the GIN index answers alone.
std::string tsqueryExpression(const ArticleSearch& search);

}  // namespace host
