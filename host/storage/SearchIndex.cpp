// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/storage/SearchIndex.h"

#include <vector>

namespace host {

// Works from the stored row, not from values passed in, so a caller must write the article's
// columns first, on this same connection, for its uncommitted change to be indexed.
void indexArticle(SqlDatabase& db, const SearchIndexDialect& dialect, std::int64_t id)
{
    std::string topic;
    std::string author;
    std::string text;
    {
        auto& q = db.prepare("SELECT topic, author, plain, rtf FROM articles WHERE id = ?");
        q.bind(1, id);
        if (!q.step())
            return;
        topic = indexedText(q.blob(0));
        author = indexedText(q.blob(1));
        const std::string plain = q.isNull(2) ? std::string() : q.blob(2);
        // Plain text wins; the RTF is converted only when the plain text is null or empty.
        text = indexedText(plain.empty() && !q.isNull(3) ? rtfText(q.blob(3)) : plain);
    }
    db.prepare(dialect.write)
        .bindText(1, topic)
        .bindText(2, author)
        .bindText(3, text)
        .bind(4, id)
        .run();
}

void removeFromIndex(SqlDatabase& db, const SearchIndexDialect& dialect, std::int64_t id)
{
    if (dialect.remove)
        db.prepare(dialect.remove).bind(1, id).run();
}

void rebuildSearchIndex(SqlDatabase& db, const SearchIndexDialect& dialect)
{
    // Without a clear script the rebuild relies on the dialect's write replacing the entry an
    // article already has.
    if (dialect.clear)
        db.exec(dialect.clear);
    // The ids are gathered first, so the query has run to its end before indexArticle() uses the
    // same connection for its own statements.
    std::vector<std::int64_t> ids;
    {
        auto& q = db.prepare("SELECT id FROM articles ORDER BY id");
        while (q.step())
            ids.push_back(q.integer(0));
    }
    for (const auto id : ids)
        indexArticle(db, dialect, id);
}

namespace {

// Words ab and cd with before "'", after "':*" and between " & " give 'ab':* & 'cd':*.
std::string joined(const ArticleSearch& search, const std::string& before, const std::string& after,
                   const std::string& between)
{
    std::string out;
    for (const auto& word : search.words) {
        if (!out.empty())
            out += between;
        out += before + word + after;
    }
    return out;
}

}  // namespace

// The words hold only letters and digits (searchWords), so no quote can end a
// string early; each is a prefix query of its own.
std::string fts5Expression(const ArticleSearch& search)
{
    // Topic and text with the words ab and cd give {topic body} : ("ab"* AND "cd"*). With no field
    // chosen the braces would stay empty; SqlStorage::search() returns before that.
    std::string columns;
    for (const auto& [wanted, name] :
         {std::pair{search.topic, "topic"}, std::pair{search.author, "author"},
          std::pair{search.text, "body"}})
        if (wanted)
            columns += columns.empty() ? name : std::string(" ") + name;
    return "{" + columns + "} : (" + joined(search, "\"", "\"*", " AND ") + ")";
}

std::string tsqueryExpression(const ArticleSearch& search)
{
    std::string weights;
    if (search.topic && search.author && search.text)
        return joined(search, "'", "':*", " & ");
    if (search.topic)
        weights += 'A';
    if (search.author)
        weights += 'B';
    if (search.text)
        weights += 'C';
    // Topic and text give each word the suffix :*AC, so a match in the author alone does not
    // count.
    return joined(search, "'", "':*" + weights, " & ");
}

}  // namespace host
