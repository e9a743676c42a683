// SPDX-License-Identifier: GPL-3.0-or-later
#include "host/admin/Backup.h"

#include "host/admin/Migrate.h"
#include "host/admin/Operator.h"
#include "host/storage/AttachmentStore.h"
#include "host/storage/SqliteDatabase.h"
#include "host/storage/SqliteStorage.h"

#include <iostream>

namespace host {
namespace {

namespace fs = std::filesystem;

// Copies the host in from into to, which must be empty or not yet there; what it
// made is removed again when it fails. The copy's counts, or a failure.
std::optional<Counts> copyHost(const DataDir& from, const DataDir& to, Failure& failure)
{
    // For failures before anything has been made in the target; later ones go through undo, which
    // also cleans up.
    const auto refuse = [&](int status, std::string message) -> std::optional<Counts> {
        failure = {status, std::move(message)};
        return std::nullopt;
    };
    if (auto denied = from.accessProblem())
        return refuse(EX_NOPERM, *denied);
    const auto loaded = from.loadSettings();
    if (!loaded.error.empty())
        return refuse(EX_CONFIG, loaded.error);
    // Only the SQLite form can be copied here, so a configured PostgreSQL database ends the run
    // before the target is touched.
    if (!loaded.settings.database.empty())
        return refuse(EX_UNAVAILABLE,
                      from.root().string() +
                          " keeps its host in PostgreSQL: back up that database with pg_dump "
                          "and the directory's host.conf and tls/ beside it (docs/host.md, "
                          "\"Backup and restore\")");
    if (!from.holdsHost())
        return refuse(EX_NOINPUT, from.root().string() + " holds no host");
    std::error_code ec;
    // Remembered before creating anything, since undo keeps a directory that was already there and
    // removes one that was not.
    const bool existed = fs::exists(to.root(), ec);
    if (existed && !fs::is_empty(to.root(), ec))
        return refuse(EX_CANTCREAT, to.root().string() + " is not empty");
    // Deletes everything in the target, so it may be called only after the check above has shown
    // the target to be empty or absent.
    const auto undo = [&](int status, std::string message) {
        std::error_code ignored;
        if (existed)
            for (const auto& entry : fs::directory_iterator(to.root(), ignored))
                fs::remove_all(entry.path(), ignored);
        else
            fs::remove_all(to.root(), ignored);
        return refuse(status, std::move(message));
    };
    fs::create_directories(to.root(), ec);
    if (ec)
        return undo(EX_CANTCREAT, "cannot create " + to.root().string() + ": " + ec.message());
    // Mode 0711: others can pass through to a path they know but cannot list the directory.
    fs::permissions(to.root(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec, ec);
    // These directories hold attachments and the TLS key, so only the owner gets in (0700).
    for (const auto& dir : {to.attachments(), to.tlsKey().parent_path()}) {
        fs::create_directory(dir, ec);
        fs::permissions(dir, fs::perms::owner_all, ec);
        if (ec)
            return undo(EX_CANTCREAT, "cannot create " + dir.string() + ": " + ec.message());
    }
    try {
        // The database goes first because the copy, not the original, decides below which
        // attachment files are fetched.
        backupSqliteDatabase(from.database(), to.database());
    } catch (const StorageError& e) {
        return undo(EX_UNAVAILABLE, e.what());
    }
    fs::permissions(to.database(), fs::perms::owner_read | fs::perms::owner_write, ec);
    for (const auto& [source, target] : {std::pair{from.settingsFile(), to.settingsFile()},
                                         {from.tlsKey(), to.tlsKey()},
                                         {from.tlsCert(), to.tlsCert()},
                                         {from.knownSignIns(), to.knownSignIns()}}) {
        // These files are optional; one that the source lacks is left out of the copy.
        if (!fs::exists(source, ec))
            continue;
        fs::copy_file(source, target, ec);
        if (ec)
            return undo(EX_IOERR, "cannot copy " + source.string() + ": " + ec.message());
    }
    try {
        // Opening the copy also upgrades an older schema, so articles have the ids that name their
        // attachment files.
        auto copy = SqliteStorage::open(to.database(), false);
        AttachmentStore sourceFiles(from.attachments());
        AttachmentStore copiedFiles(to.attachments());
        std::size_t attachments = 0;
        // The storage keeps its cached list, so the vector outlives the temporary returned here.
        for (const auto& article : *copy->articles()) {
            if (!article.hasAttachment)
                continue;
            // Files are found by id, since a number can be given to a new article after a
            // deletion.
            fs::copy_file(sourceFiles.fileOf(article.id), copiedFiles.fileOf(article.id), ec);
            if (ec)
                return undo(EX_IOERR,
                            "cannot copy the attachment of article " +
                                std::to_string(article.record.Number) + ": " + ec.message() +
                                " (deleted meanwhile? run the command again)");
            ++attachments;
        }
        const Counts counts = countsOf(*copy);
        // Compares the files copied with the count taken from the copied database, and discards
        // the copy when they differ.
        if (counts.attachments != attachments)
            return undo(EX_SOFTWARE,
                        "the copy holds " + std::to_string(attachments) + " attachments for " +
                            describe(counts));
        return counts;
    } catch (const StorageError& e) {
        return undo(EX_UNAVAILABLE, e.what());
    }
}

}  // namespace

int runBackup(const ParsedArgs& args, const DataDir& dir)
{
    const auto to = args.value("to");
    if (!to || to->empty())
        return fail(EX_USAGE, "backup needs --to BACKUP (a new or empty directory)");
    // Made absolute so that the restore command printed below works from another working
    // directory.
    const DataDir backup(fs::absolute(*to));
    Failure failure{};
    const auto counts = copyHost(dir, backup, failure);
    if (!counts)
        return fail(failure);
    std::cout << "Backed up " << describe(*counts) << " from " << dir.root().string() << " into "
              << backup.root().string() << ".\nRestore it with: quillpost-host restore --from "
              << backup.root().string() << " --data NEWDIR\n";
    return 0;
}

// Runs the same copy in the other direction, with dir as the target, and then checks the result
// against the backup.
int runRestore(const ParsedArgs& args, const DataDir& dir)
{
    const auto from = args.value("from");
    if (!from || from->empty())
        return fail(EX_USAGE, "restore needs --from BACKUP (a directory made by backup)");
    const DataDir backup(fs::absolute(*from));
    Counts saved;
    try {
        // Without a host the counts stay at their defaults and are not compared, because copyHost
        // refuses such a directory.
        if (backup.holdsHost())
            saved = countsOf(*SqliteStorage::open(backup.database(), false));
    } catch (const StorageError& e) {
        return fail(EX_UNAVAILABLE, e.what());
    }
    Failure failure{};
    const auto restored = copyHost(backup, dir, failure);
    if (!restored)
        return fail(failure);
    // The backup was counted before the copy, so this compares two separate readings.
    if (!(*restored == saved))
        return fail(EX_SOFTWARE,
                    "the restored host does not match: " + describe(saved) + " in the backup, " +
                        describe(*restored) + " restored");
    std::cout << "Restored " << describe(*restored) << " into " << dir.root().string()
              << "; the counts agree.\n";
    return 0;
}

}  // namespace host
