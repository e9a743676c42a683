// SPDX-License-Identifier: GPL-3.0-or-later
// A real quillpost-host on a temporary data directory, for end-to-end tests:
// init, accounts, articles through `call`, `serve` as a child process.
#pragma once

#include "protocol/Records.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A visible, unrestricted rich-text article record as an editor would send it:
// shown to both kinds of users for 30 days.
protocol::ArticleRecord newArticleRecord(const std::string& topic);

class HostProcess {
public:
    enum class Contents {
        Empty,  // init: no accounts, no articles
        Demo,  // demo: users sysop, editor and reader (password kDemoPassword), twenty articles
    };
    static constexpr const char* kDemoPassword = "demo-password";

    // Creates the directory and runs init or demo; throws std::runtime_error on
    // failure. With a PostgreSQL connection string the host keeps everything in
    // that database (a second HostProcess on the same one is a second front-end);
    // without one, QUILLPOST_TEST_BACKEND=postgresql in the environment puts it on
    // a fresh database of the test's own PostgreSQL server. createOptions go to
    // init or demo after the others.
    explicit HostProcess(Contents contents = Contents::Empty, std::string database = {},
                         const std::vector<std::string>& createOptions = {});
    // Stops a running host and removes the directory.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Adds the account; its class and keys are added to the host's lists first.
    void addUser(const std::string& name, bool editor = false, bool sysop = false,
                 const std::string& className = {}, const std::vector<std::string>& keys = {},
                 const std::string& osUser = {});
    void setPassword(const std::string& name, const std::string& password);
    void addClass(const std::string& name);
    void addKey(const std::string& name);

    // Creates an article as author (the host must be running) and returns its
    // number; a non-empty rich text or plain text is stored with it.
    int addArticle(const std::string& author, const protocol::ArticleRecord& record,
                   const std::string& richText = {}, const std::string& plainText = {});

    // Uploads `content` as the attachment of article `number`, whose record names
    // the file; returns the host's reply.
    std::string attachFile(const std::string& author, int number, const std::string& content);

    // Starts serve, optionally also on TCP ("127.0.0.1:0" picks a free port),
    // with a command trace file and with more options, and returns once the
    // data directory's socket accepts connections. serve ends when the calling
    // thread ends, so call it from the test's thread.
    void start(const std::string& listen = {}, const std::string& traceFile = {},
               const std::vector<std::string>& options = {});
    // How long stop() waits for the host to end: its shutdown grace many times
    // over, on a slow, loaded machine or under a sanitizer.
    static constexpr std::chrono::seconds kStopPatience{120};
    // SIGTERM; waits for the exit and returns the exit status. A host still
    // running after `patience` is killed, fails the test with its log, and -1 is
    // returned: no test waits for a host for ever.
    int stop(std::chrono::seconds patience = kStopPatience);
    // SIGKILL, for "Connection down" tests.
    void kill();
    bool running() const { return pid_ > 0; }
    // The serve process, to stop or signal it behind the test's back; -1 when none runs.
    pid_t pid() const { return pid_; }

    std::string dataDir() const { return dir_; }
    // The PostgreSQL connection string; empty on SQLite.
    std::string database() const { return database_; }
    std::string socketPath() const { return dir_ + "/host.sock"; }
    // "127.0.0.1:PORT" once started with a TCP address.
    std::string tcpAddress() const { return tcpAddress_; }
    // "sha256:<hex>" of the host's certificate.
    std::string fingerprint() const { return fingerprint_; }
    // serve's standard output and error so far.
    std::string serveLog() const;

    // Writes $XDG_CONFIG_HOME/hostcli/profiles.ini with a [default] profile for
    // the Unix socket, or for TCP (host, fingerprint) when tcp is true.
    void writeProfile(const std::string& account, bool tcp = false) const;

    struct CallOptions {
        int recordSize = -1;  // >= 0: a reply record, printed as hex
        std::string dataFile;  // data sent with the command
        bool textData = false;
    };
    // `call` as account; the output without its final newline, also of a refusal
    // (which ends call with a failing status).
    std::string call(const std::string& account, const std::string& command,
                     const CallOptions& options) const;
    std::string call(const std::string& account, const std::string& command) const
    {
        return call(account, command, CallOptions{});
    }

    struct Result {
        int status = -1;
        std::string output;  // standard output
        std::string errors;  // standard error
    };
    // Runs quillpost-host with --data DIR and these arguments, and waits.
    Result run(std::vector<std::string> args, const std::string& input = {}) const;
    // The same without --data: the arguments say where the host is.
    Result runWithoutData(std::vector<std::string> args, const std::string& input = {}) const;

private:
    std::string dir_;
    std::string database_;
    std::string tcpAddress_;
    std::string fingerprint_;
    pid_t pid_ = -1;
};
