// SPDX-License-Identifier: GPL-3.0-or-later
// A PostgreSQL connection through libpq for the storage. The connection string is
// any libpq one (URI or key=value); the password comes from PGPASSFILE, ~/.pgpass
// or PGPASSWORD, never from the host's own files.
#pragma once

#include "host/storage/SqlDatabase.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace host {

// The connection string as it may be shown: any password in it removed.
std::string redactedConnection(const std::string& connection);

class PgDatabase final : public SqlDatabase {
public:
    // Throws StorageError naming the (redacted) connection when it cannot connect.
    explicit PgDatabase(const std::string& connection);
    ~PgDatabase() override;
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    SqlStatement& prepare(const std::string& sql) override;
    void exec(const std::string& script) override;
    void begin() override;
    void beginSnapshot() override;
    void commit() override;
    void rollback() noexcept override;
    bool healthy() const override;
    // The results of the statements run since the last time go, so a connection
    // in the pool keeps none (the largest, such as every article's row, would
    // otherwise stay with each connection until its statement runs again).
    void idle() noexcept override;

    pg_conn* handle() const { return conn_; }
    // Throws StorageError for a failed result (and clears it).
    static void check(pg_conn* conn, pg_result* result, const char* what);

private:
    class Statement;
    pg_conn* conn_ = nullptr;
    std::map<std::string, std::unique_ptr<Statement>, std::less<>> statements_;
    std::vector<Statement*> used_;  // since the connection was last idle
};

}  // namespace host
