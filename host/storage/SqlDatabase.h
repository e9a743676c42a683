// SPDX-License-Identifier: GPL-3.0-or-later
// One connection to an SQL database, SQLite or PostgreSQL, as the storage uses
// it: statements prepared once per connection and kept, bound by position and
// stepped row by row. SQL is written with "?" placeholders; a backend that
// numbers them itself rewrites them.
#pragma once

#include "host/storage/Storage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace host {

class SqlStatement {
public:
    virtual ~SqlStatement() = default;

    // Parameters are numbered from 1.
    virtual SqlStatement& bind(int index, std::int64_t value) = 0;
    virtual SqlStatement& bindReal(int index, double value) = 0;
    virtual SqlStatement& bindText(int index, std::string_view text) = 0;
    virtual SqlStatement& bindBlob(int index, std::string_view bytes) = 0;

    // True while a row is available; throws StorageError on a database error.
    virtual bool step() = 0;
    // Runs a change; false when it violated a constraint (a duplicate name).
    virtual bool run() = 0;
    // Rows the last change touched.
    virtual std::int64_t changes() const = 0;

    // Columns of the current row, numbered from 0.
    virtual bool isNull(int column) const = 0;
    virtual std::int64_t integer(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::string blob(int column) const = 0;
};

class SqlDatabase {
public:
    virtual ~SqlDatabase() = default;

    // The statement for sql, prepared on first use and reset for this one.
    virtual SqlStatement& prepare(const std::string& sql) = 0;
    // Runs a script of statements without parameters.
    virtual void exec(const std::string& script) = 0;
    // BEGIN as the backend serialises writers (SQLite: IMMEDIATE).
    virtual void begin() = 0;
    // BEGIN of a read-only transaction that sees one snapshot throughout.
    virtual void beginSnapshot() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // False once the connection is broken and must be replaced.
    virtual bool healthy() const = 0;
    // The connection goes back to the pool: statements left mid-way let go of
    // what they hold.
    virtual void idle() noexcept { }
};

// Commits on commit(), rolls back when left early (an exception or a refusal).
class SqlTransaction {
public:
    enum class Kind { Write, Snapshot };
    explicit SqlTransaction(SqlDatabase& db, Kind kind = Kind::Write) : db_(db)
    {
        if (kind == Kind::Write)
            db_.begin();
        else
            db_.beginSnapshot();
    }
    ~SqlTransaction()
    {
        if (!done_)
            db_.rollback();
    }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;
    void commit()
    {
        db_.commit();
        done_ = true;
    }

private:
    SqlDatabase& db_;
    bool done_ = false;
};

}  // namespace host
