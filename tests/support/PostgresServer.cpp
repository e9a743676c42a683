// SPDX-License-Identifier: GPL-3.0-or-later
#include "PostgresServer.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs a private PostgreSQL server by launching its command-line tools as child processes. The
// constructor picks the newest installed binaries, makes a temporary directory, fills it with
// initdb, starts the server and forks a watchdog. These tools go through runAsServerUser, which
// changes user when the test is root and collects their output. dir_ ties the parts together: it
// holds the data, the log and the socket directory that connection() gives as host. createDatabase
// needs the server to be running.
constexpr const char* kSuperuser = "quillpost";

// The newest server installed: /usr/lib/postgresql/<version>/bin.
std::string serverBinaries()
{
    std::string best;
    int bestVersion = -1;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        // Versions compare as numbers, so 14 beats 9, which text order would put last; a name that
        // does not start with a number counts as 0.
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion && fs::exists(entry.path() / "bin" / "pg_ctl")) {
            bestVersion = version;
            best = (entry.path() / "bin").string();
        }
    }
    if (best.empty())
        throw std::runtime_error("PostgresServer: no PostgreSQL server installed "
                                 "(scripts/install-deps.sh installs it)");
    return best;
}

// Used under root before initdb, because the server's user must write into a directory that root
// made. For the entries, lchown changes a link itself and not its target.
void chownTree(const fs::path& root, unsigned uid, unsigned gid)
{
    if (::chown(root.c_str(), uid, gid) != 0)
        throw std::runtime_error("PostgresServer: cannot hand " + root.string() +
                                 " to the server's user");
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (::lchown(entry.path().c_str(), uid, gid) != 0)
            throw std::runtime_error("PostgresServer: cannot chown " + entry.path().string());
}

}  // namespace

PostgresServer::PostgresServer() : bin_(serverBinaries())
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillpost-pg-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("PostgresServer: cannot create a temporary directory");
    dir_ = pattern;
    uid_ = ::geteuid();
    gid_ = ::getegid();
    if (uid_ == 0) {
        const passwd* pw = ::getpwnam("postgres");
        if (!pw)
            throw std::runtime_error("PostgresServer: running as root needs the postgres user");
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        chownTree(dir_, uid_, gid_);
    }
    std::string output;
    if (runAsServerUser({bin_ + "/initdb", "-D", dir_ + "/data", "-U", kSuperuser, "--auth=trust",
                         "--encoding=UTF8", "--locale=C", "--no-sync"},
                        &output) != 0)
        throw std::runtime_error("PostgresServer: initdb failed: " + output);
    // start() comes before watch(), so the watchdog's forked copy of running_ is true and it knows
    // there is a server to stop.
    start();
    watch();
}

// A test process that dies without its destructors (a crash, a kill, a forked
// child's _exit) must not leave a server behind: a watchdog in its own session
// waits for the test's end of a pipe to close, then stops the server and removes
// its directory.
void PostgresServer::watch()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    const pid_t pid = ::fork();
    // The child must close its copy of the write end, or its own read would never reach end of
    // file. setsid keeps signals to the test's process group away from it, and _exit skips the
    // exit handlers inherited from the test.
    if (pid == 0) {
        ::setsid();
        ::close(fds[1]);
        char byte;
        while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) { }
        if (running_)
            runAsServerUser(
                {bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"}, nullptr);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        ::_exit(0);
    }
    ::close(fds[0]);
    watchdog_ = fds[1];
    watchdogPid_ = pid;
}

PostgresServer::~PostgresServer()
{
    if (running_)
        runAsServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"},
                        nullptr);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    // Closing the pipe after the removal wakes the watchdog, which finds the directory gone and
    // exits; waitpid then reaps it.
    if (watchdog_ >= 0) {
        ::close(watchdog_);
        ::waitpid(watchdogPid_, nullptr, 0);
    }
}

PostgresServer& PostgresServer::shared()
{
    static PostgresServer server;
    return server;
}

void PostgresServer::start()
{
    std::string output;
    // Unix socket only, in the test's own directory; durability is not under test.
    const std::string options = "-c listen_addresses='' -c unix_socket_directories='" + dir_ +
        "' -c fsync=off -c max_connections=300";
    // With -l the server writes to a log file. Otherwise it would hold the pipe of runAsServerUser
    // open, and the read loop there would last as long as the server. -w waits until the server is
    // ready, here for up to 60 seconds.
    if (runAsServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-o",
                         options, "-w", "-t", "60", "start"},
                        &output) != 0)
        throw std::runtime_error("PostgresServer: the server did not start: " + output);
    running_ = true;
}

// Leaves data/ in place, so a later start() brings the same databases back.
void PostgresServer::stop()
{
    runAsServerUser({bin_ + "/pg_ctl", "-D", dir_ + "/data", "-m", "fast", "-w", "stop"}, nullptr);
    running_ = false;
}

std::string PostgresServer::log() const
{
    std::ifstream in(dir_ + "/server.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string PostgresServer::connection(const std::string& database) const
{
    return "host=" + dir_ + " user=" + kSuperuser + " dbname=" + database;
}

std::string PostgresServer::createDatabase()
{
    const std::lock_guard lock(mutex_);
    // In process 4321 the first call gives quillpost_4321_1. Such a name needs no quoting in the
    // SQL below.
    const std::string name =
        "quillpost_" + std::to_string(::getpid()) + "_" + std::to_string(++databases_);
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(connection("postgres").c_str()),
                                                      &PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("PostgresServer: ") + PQerrorMessage(conn.get()));
    PGresult* result = PQexec(conn.get(), ("CREATE DATABASE " + name).c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!ok)
        throw std::runtime_error(std::string("PostgresServer: ") + PQerrorMessage(conn.get()));
    return connection(name);
}

// Returns the tool's exit code: 126 when the user or directory could not be changed, 127 when exec
// failed, -1 without a pipe or after death by a signal. The pipe is read to its end before
// waitpid, so long output cannot fill it and block the child.
int PostgresServer::runAsServerUser(const std::vector<std::string>& args, std::string* output) const
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return -1;
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::dup2(pipeFds[1], 2);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, 0);
        // setuid comes last, since after it the process has lost the right to change its groups.
        if (::geteuid() != uid_ &&
            (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0))
            ::_exit(126);
        if (::chdir(dir_.c_str()) != 0)
            ::_exit(126);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output)
        *output = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
