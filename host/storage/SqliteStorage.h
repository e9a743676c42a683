// SPDX-License-Identifier: GPL-3.0-or-later
// Storage in one SQLite database in WAL mode: the embedded default. Every change
// is one transaction with synchronous=FULL, so a killed host loses no confirmed
// write; a database made by an earlier release is upgraded when it is opened.
#pragma once

#include "host/storage/SharedCounter.h"
#include "host/storage/SqlStorage.h"

#include <atomic>
#include <filesystem>
#include <memory>

namespace host {

// The search index as this backend keeps it.
extern const SearchIndexDialect kSqliteSearchIndex;

class SqliteStorage final : public SqlStorage {
public:
    // Opens (and with create, makes) the database; throws StorageError when the
    // file cannot be opened or is not a host database.
    static std::unique_ptr<SqliteStorage> open(const std::filesystem::path& file, bool create);
    ~SqliteStorage() override;
    std::uint64_t accountsGeneration() override;

private:
    explicit SqliteStorage(const std::filesystem::path& file);
    void noticeOutsideChanges(SqlDatabase& db) override;
    void announceAccountChange(SqlDatabase& db) override;
    void announceArticleChange() override;
    void noticeRecentOutsideChanges() override;
    std::atomic<std::int64_t> seenVersion_{-1};
    // Account changes of every process on the database (operator commands too);
    // null where the file cannot be had: then only this process's own count.
    std::unique_ptr<SharedCounter> accountChanges_;
    // The same for changes to the articles (and their bodies).
    std::unique_ptr<SharedCounter> articleChanges_;
    std::atomic<std::uint64_t> seenArticleChanges_{0};
};

}  // namespace host
