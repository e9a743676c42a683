// SPDX-License-Identifier: GPL-3.0-or-later
// Storage in a PostgreSQL database, shared by any number of `serve` front-ends:
// article numbers come from a counter row in the database, attachments live in
// it in chunks, and each front-end's cached lists and read marks are dropped,
// and its sessions' accounts read again, when another one changes them
// (LISTEN/NOTIFY).
#pragma once

#include "host/storage/SqlStorage.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace host {

// The search index as this backend keeps it.
extern const SearchIndexDialect kPgSearchIndex;

class PgStorage final : public SqlStorage {
public:
    // Connects; with create, makes the schema in an empty database (one that holds
    // a host already is joined). Throws StorageError naming the connection
    // (without its password).
    static std::unique_ptr<PgStorage> open(const std::string& connection, bool create);
    ~PgStorage() override;
    std::uint64_t accountsGeneration() override;

private:
    explicit PgStorage(const std::string& connection);
    void noticeOutsideChanges(SqlDatabase& db) override;
    void noticeRecentOutsideChanges() override;
    void readsWritten(SqlDatabase& db, const std::vector<std::string>& accounts) override;
    void announceAccountChange(SqlDatabase& db) override;
    void announceArticleDeleted(SqlDatabase& db, std::int64_t id) override;
    void articlesChanged(std::string_view payload);
    void listen();

    std::string connection_;
    std::atomic<bool> listening_{false};
    std::atomic<bool> stop_{false};
    std::thread listener_;
};

}  // namespace host
