// SPDX-License-Identifier: GPL-3.0-or-later
// `migrate`: copies a host kept in SQLite into an empty PostgreSQL database.
#pragma once

#include "host/admin/ArgParser.h"
#include "host/service/DataDir.h"

namespace host {

class SqlStorage;

// What is compared after a copy of a host, in the order it is reported.
struct Counts {
    std::size_t accounts = 0;
    std::size_t classes = 0;
    std::size_t keys = 0;
    std::size_t articles = 0;
    std::size_t attachments = 0;
    std::size_t reads = 0;
    std::size_t settings = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
};

Counts countsOf(SqlStorage& storage);
std::string describe(const Counts& counts);

// A copy of a SQLite host's database as it stood at one moment (SQLite's online
// backup), beside it in the data directory, removed when it goes.
class Snapshot {
public:
    explicit Snapshot(const DataDir& dir);  // throws StorageError
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    std::filesystem::path database() const { return folder_ / "quillpost.db"; }

private:
    std::filesystem::path folder_;
};

// Copies accounts (with their password hashes), classes, keys, articles with
// their numbers, bodies and attachments, read marks and settings, then checks
// that every count agrees. The SQLite directory is left as it was.
int runMigrate(const ParsedArgs& args, const DataDir& dir);

}  // namespace host
