// SPDX-License-Identifier: GPL-3.0-or-later
// An SQLite connection (WAL, synchronous=FULL, foreign keys on) for the storage.
#pragma once

#include "host/storage/SqlDatabase.h"

#include <filesystem>
#include <map>
#include <memory>
#include <vector>

struct sqlite3;

namespace host {

class SqliteDatabase final : public SqlDatabase {
public:
    // Throws StorageError when the file cannot be opened (or, with create, made).
    SqliteDatabase(const std::filesystem::path& file, bool create);
    ~SqliteDatabase() override;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    SqlStatement& prepare(const std::string& sql) override;
    void exec(const std::string& script) override;
    void begin() override;
    void beginSnapshot() override;
    void commit() override;
    void rollback() noexcept override;
    bool healthy() const override { return true; }
    void idle() noexcept override;

    sqlite3* handle() const { return db_; }

private:
    class Statement;
    sqlite3* db_ = nullptr;
    std::map<std::string, std::unique_ptr<Statement>, std::less<>> statements_;
    std::vector<Statement*> used_;  // since the connection was last idle
};

// Copies the database in file into target, a new file, with SQLite's online
// backup: one read of the whole database, so the copy is as it stood at one
// moment, while a host may go on writing. Throws StorageError when it cannot.
void backupSqliteDatabase(const std::filesystem::path& file, const std::filesystem::path& target);

}  // namespace host
