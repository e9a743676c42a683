// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/Migrate.h"

#include "host/admin/Operator.h"
#include "host/nntp/NntpServer.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/PgDatabase.h"
#include "host/storage/PgStorage.h"
#include "host/storage/SqliteDatabase.h"
#include "host/storage/SqliteStorage.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace host {
namespace {

// Returns false both when the file can't be opened and when the target doesn't store it. The
// descriptor belongs to this function; the target only reads from it.
bool copyAttachment(SqlStorage& target, const std::filesystem::path& file, std::int64_t id)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The result is kept so that the descriptor is closed whether or not storing succeeded.
    const bool stored = target.storeAttachment(id, fd);
    ::close(fd);
    return stored;
}

}  // namespace

Snapshot::Snapshot(const DataDir& dir)
{
    // mkdtemp() writes the chosen name over the six X characters, so it needs a writable buffer
    // with them at the very end. The folder it makes is open to its owner only.
    std::string pattern = (dir.root() / ".snapshot-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw StorageError("cannot make a folder in " + dir.root().string() + ": " +
                           std::strerror(errno));
    folder_ = pattern;
    // A destructor doesn't run for an object whose constructor throws, so a failed backup has to
    // remove the folder here.
    try {
        backupSqliteDatabase(dir.database(), database());
    } catch (...) {
        // The error_code overload doesn't report failure by throwing, so trouble with the cleanup
        // can't replace the backup's own exception.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

Snapshot::~Snapshot()
{
    // An exception leaving a destructor would end the program, so a folder that can't be removed
    // is left where it is.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// Used both to see that the target is empty and to compare the two sides after copying. It
// compares amounts only, not contents.
Counts countsOf(SqlStorage& s)
{
    Counts c;
    c.accounts = s.accounts().size();
    c.classes = s.classes().size();
    c.keys = s.keys().size();
    const auto articles = s.articles();
    c.articles = articles->size();
    // The flag adds 1 or 0, so attachments is a subset of articles, not a further kind of record.
    for (const auto& a : *articles)
        c.attachments += a.hasAttachment;
    c.reads = s.allReads().size();
    c.settings = s.settings().size();
    return c;
}

std::string describe(const Counts& c)
{
    return std::to_string(c.accounts) + " accounts, " + std::to_string(c.classes) + " classes, " +
        std::to_string(c.keys) + " keys, " + std::to_string(c.articles) + " articles (" +
        std::to_string(c.attachments) + " with an attachment), " + std::to_string(c.reads) +
        " read marks, " + std::to_string(c.settings) + " settings";
}

int runMigrate(const ParsedArgs& args, const DataDir& dir)
{
    const auto connection = args.value("to");
    if (!connection || connection->empty())
        return fail(EX_USAGE, "migrate needs --to CONNECTION (a PostgreSQL database)");
    // Redacting changes the string only if there is a password in it, so any difference means one
    // was typed. Command lines can be seen in process listings, and the closing message prints the
    // connection back in full, which relies on this check.
    if (redactedConnection(*connection) != *connection)
        return fail(
            EX_USAGE,
            "the database password goes in PGPASSFILE or ~/.pgpass, not on the command line");
    const auto loaded = dir.loadSettings();
    if (!loaded.error.empty())
        return fail(EX_CONFIG, loaded.error);
    // An empty database setting means the host lives in the SQLite file of the data directory, the
    // one kind of source handled here.
    if (!loaded.settings.database.empty())
        return fail(EX_DATAERR, dir.root().string() + " keeps its host in PostgreSQL already");
    const std::string where = redactedConnection(*connection);
    try {
        // The copy is made from one moment of the database, while a host may serve it.
        const Snapshot snapshot(dir);
        // Declared after the snapshot and so closed before the snapshot's folder is removed.
        auto source = SqliteStorage::open(snapshot.database(), false);
        auto target = PgStorage::open(*connection, true);
        // Every count must be zero, settings included. A run that fails later doesn't undo its
        // copying here, so a target left with rows in it is refused at this point next time.
        if (!(countsOf(*target) == Counts{}))
            return fail(EX_CANTCREAT, "the database " + where + " is not empty");

        for (const auto& name : source->classes())
            target->addClass(name);
        for (const auto& name : source->keys())
            target->addKey(name);
        for (const auto& account : source->accounts())
            if (!target->addAccount(account))
                return fail(EX_UNAVAILABLE, "cannot copy the account " + account.name);
        // The snapshot holds only the database; attachment files are read from the live directory.
        // One deleted since the snapshot was taken can't be opened, and the migration stops with
        // EX_IOERR.
        const auto files = dir.openAttachments(loaded.settings, *source);
        for (const auto& article : *source->articles()) {
            const auto number = article.record.Number;
            // Articles keep their numbers, which the read marks copied later depend on. nullopt
            // stands for an article without that text, as distinct from one whose text is empty.
            if (!target->importArticle(
                    article, article.hasRichText ? source->richText(number) : std::nullopt,
                    article.hasPlainText ? source->plainText(number) : std::nullopt))
                return fail(EX_UNAVAILABLE, "cannot copy the article " + std::to_string(number));
            // Files are found by the article's id, while messages to the user give its number.
            if (article.hasAttachment &&
                !copyAttachment(*target, files->fileOf(article.id), article.id))
                return fail(EX_IOERR,
                            "cannot copy the attachment of article " + std::to_string(number));
        }
        target->restoreNumbering(source->numbering());
        // Newsreaders know the articles by their message-ids: the new front-ends keep them.
        target->claimHostValue(nntp::kMessageIdDomainKey,
                               source->hostValue(nntp::kMessageIdDomainKey)
                                   .value_or(nntp::certificateMessageIdDomain(dir)));
        // Read marks refer to accounts and article numbers, so they follow both.
        target->importReads(source->allReads());
        for (const auto& s : source->settings())
            target->setSetting(s.account, s.key, s.value);

        // Counted in the snapshot, not the live database, so changes made by a running host during
        // the copy don't show up as a mismatch.
        const Counts copied = countsOf(*source);
        const Counts arrived = countsOf(*target);
        if (!(copied == arrived))
            return fail(EX_SOFTWARE,
                        "the copy does not match: " + describe(copied) + " in " +
                            dir.root().string() + ", " + describe(arrived) + " in " + where);
        std::cout << "Copied " << describe(copied) << " into " << where << "; the counts agree.\n"
                  << dir.root().string() << " is left as it was. Serve from the database with:\n"
                  << "  quillpost-host init --data NEWDIR --database '" << *connection << "'\n"
                  << "  quillpost-host serve --data NEWDIR\n";
        return 0;
    } catch (const StorageError& e) {
        return fail(EX_UNAVAILABLE, e.what());
    }
}

}  // namespace host
