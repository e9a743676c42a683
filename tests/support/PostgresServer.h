// SPDX-License-Identifier: GPL-3.0-or-later
// A throw-away PostgreSQL server for tests: initdb and pg_ctl on a temporary
// directory, reachable only through a Unix socket in it, stopped and removed at
// the end. The server refuses to run as root, so under root it runs as the
// `postgres` system user the Debian package creates, on a directory it owns.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class PostgresServer {
public:
    // Starts the server; throws std::runtime_error when it cannot.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // The server of this test process, started on first use.
    static PostgresServer& shared();

    // A new, empty database; its libpq connection string.
    std::string createDatabase();
    // libpq connection string of a database on this server.
    std::string connection(const std::string& database) const;

    // What the server has logged so far (its errors among it).
    std::string log() const;

    // "Fast" shutdown and start again, as an operator restarting the database.
    void stop();
    void start();
    bool running() const { return running_; }

private:
    int runAsServerUser(const std::vector<std::string>& args, std::string* output) const;
    void watch();

    std::string dir_;  // holds data/ and the socket
    std::string bin_;  // the server's programs
    unsigned uid_ = 0;  // the user the server runs as
    unsigned gid_ = 0;
    bool running_ = false;
    std::mutex mutex_;
    int databases_ = 0;
    int watchdog_ = -1;  // the write end of the watchdog's pipe
    int watchdogPid_ = -1;
};
