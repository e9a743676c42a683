// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostProcess.h"

#include "PostgresServer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Runs the host binary as child processes on one temporary data directory. One-shot commands go
// through run(), which waits and collects status and output, while start() leaves a serve process
// behind whose pid stays in pid_ until it is stopped, killed or found to have exited. The
// constructor creates the host's data first, since run() and start() both point the binary at that
// directory. Articles and attachments are written to scratch files there and sent with call() to
// the running host. The binary's path is a macro fixed at compile time.
const char* hostBinary()
{
    return QUILLPOST_HOST_BINARY;
}

// Reads until end-of-file, which comes only when every write end of the pipe is closed, so the
// caller must close its own copy first. An interrupted read is retried; any other error returns
// what was read so far.
std::string readAll(int fd)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// The pointers refer into the strings of args, which must stay alive and unchanged until execv has
// run. execv needs the closing null pointer. Callers build this before fork, so the child has no
// memory to allocate.
std::vector<char*> argv(std::vector<std::string>& args)
{
    std::vector<char*> out;
    for (auto& a : args)
        out.push_back(a.data());
    out.push_back(nullptr);
    return out;
}

// Tells whether a server is listening, not just whether the socket file exists: connect fails on a
// file nobody serves.
bool socketAccepts(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed, so copying at most size - 1 bytes keeps a terminating null.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A full disk may show only when the buffer is written out, so flush comes before the check.
    if (!out.flush())
        throw std::runtime_error("HostProcess: cannot write " + path);
}

}  // namespace

HostProcess::HostProcess(Contents contents, std::string database,
                         const std::vector<std::string>& createOptions)
    : database_(std::move(database))
{
    const char* backend = std::getenv("QUILLPOST_TEST_BACKEND");
    // The environment decides only when the caller named no database; an explicit connection
    // string wins.
    if (database_.empty() && backend && std::string(backend) == "postgresql")
        database_ = PostgresServer::shared().createDatabase();
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place, so the string must be writable and holds the real
    // path afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillpost-host-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("HostProcess: cannot create a temporary directory");
    // Must be set before run() below, which passes it as --data.
    dir_ = pattern;
    std::vector<std::string> args = contents == Contents::Demo
        ? std::vector<std::string>{"demo", "--password", kDemoPassword}
        : std::vector<std::string>{"init"};
    if (!database_.empty())
        args.insert(args.end(), {"--database", database_});
    args.insert(args.end(), createOptions.begin(), createOptions.end());
    const auto init = run(args);
    if (init.status != 0)
        throw std::runtime_error("HostProcess: creating the host failed: " + init.errors);
    // init and demo name the certificate's fingerprint: "TLS certificate sha256:<hex>".
    const auto at = init.output.find("TLS certificate sha256:");
    // 16 is the length of "TLS certificate ", so the value keeps its "sha256:" prefix. With "TLS
    // certificate sha256:ab12\n" at position 0 the newline is at 27, and 27 - 0 - 16 = 11
    // characters give "sha256:ab12". Without such a line the fingerprint stays empty.
    if (at != std::string::npos)
        fingerprint_ = init.output.substr(at + 16, init.output.find('\n', at) - at - 16);
}

HostProcess::~HostProcess()
{
    // serve must be gone before its directory is removed, or it could still write there. The
    // error_code overload keeps a failed removal from throwing out of the destructor.
    if (running())
        stop();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

HostProcess::Result HostProcess::run(std::vector<std::string> args, const std::string& input) const
{
    // --data goes in front of the subcommand, and runWithoutData() then puts the binary before
    // both: binary, --data, DIR, "user", "add", and so on.
    args.insert(args.begin(), {"--data", dir_});
    return runWithoutData(std::move(args), input);
}

HostProcess::Result HostProcess::runWithoutData(std::vector<std::string> args,
                                                const std::string& input) const
{
    args.insert(args.begin(), hostBinary());
    int out[2], err[2], in[2];
    // O_CLOEXEC closes the original pipe ends at exec, while the dup2 copies on 0, 1 and 2 stay
    // open. Otherwise the child would hold the write end of its own stdin and never see
    // end-of-file.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("HostProcess: pipe failed");
    auto arguments = argv(args);
    const pid_t pid = ::fork();
    // If exec fails, _exit ends the child with 127, without running the exit handlers or flushing
    // the stdio buffers it copied from the test.
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {
        // the child reads nothing; its exit status tells
    }
    ::close(in[1]);
    Result result;
    // Stderr is small; read stdout first, then stderr.
    std::thread errorReader([&] { result.errors = readAll(err[0]); });
    // Both pipes are drained at the same time, stderr on the thread and stdout here. A child
    // blocks once a pipe is full, so reading them one after the other could leave both sides
    // waiting. The join makes result.errors complete before it is returned.
    result.output = readAll(out[0]);
    errorReader.join();
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and reports -1, which no normal exit can give.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void HostProcess::addClass(const std::string& name)
{
    // The result is not looked at, so adding a name that is already listed does not throw.
    run({"class", "add", name});
}
void HostProcess::addKey(const std::string& name)
{
    run({"key", "add", name});
}

void HostProcess::addUser(const std::string& name, bool editor, bool sysop,
                          const std::string& className, const std::vector<std::string>& keys,
                          const std::string& osUser)
{
    std::vector<std::string> args = {"user", "add", name};
    if (editor)
        args.push_back("--editor");
    if (sysop)
        args.push_back("--sysop");
    if (!className.empty()) {
        addClass(className);  // "exists already" is fine
        args.insert(args.end(), {"--class", className});
    }
    for (const auto& key : keys) {
        addKey(key);
        args.insert(args.end(), {"--key", key});
    }
    if (!osUser.empty())
        args.insert(args.end(), {"--os-user", osUser});
    const auto result = run(args);
    if (result.status != 0)
        throw std::runtime_error("HostProcess: user add failed: " + result.errors);
}

void HostProcess::setPassword(const std::string& name, const std::string& password)
{
    // The password goes in on standard input, ended by a newline, and not as an argument.
    const auto result = run({"user", "passwd", name}, password + "\n");
    if (result.status != 0)
        throw std::runtime_error("HostProcess: user passwd failed: " + result.errors);
}

std::string HostProcess::call(const std::string& account, const std::string& command,
                              const CallOptions& options) const
{
    std::vector<std::string> args = {"call", "--as", account};
    if (options.recordSize >= 0)
        args.insert(args.end(), {"--record", std::to_string(options.recordSize)});
    if (!options.dataFile.empty())
        args.insert(args.end(), {"--data-file", options.dataFile});
    if (options.textData)
        args.push_back("--text-data");
    // By the usual convention "--" ends the options, so a command that starts with a dash is still
    // taken as the command.
    args.push_back("--");
    args.push_back(command);
    auto result = run(args);
    // A refusal of the host is printed and fails the command: its reply is what
    // the test checks.
    if (result.status != 0 && result.output.empty())
        throw std::runtime_error("HostProcess: call failed: " + result.errors);
    // Only one newline is removed: "a\n\n" becomes "a\n", so line ends of the reply itself
    // survive.
    if (!result.output.empty() && result.output.back() == '\n')
        result.output.pop_back();
    return result.output;
}

std::string HostProcess::attachFile(const std::string& author, int number,
                                    const std::string& content)
{
    // The scratch file can be reused on each call, since call() returns only after the process
    // that reads it has ended.
    const std::string file = dir_ + "/.article.attachment";
    writeFile(file, content);
    return call(author, "sauf:articleul " + std::to_string(number), {-1, file, false});
}

int HostProcess::addArticle(const std::string& author, const protocol::ArticleRecord& record,
                            const std::string& richText, const std::string& plainText)
{
    const auto bytes = protocol::encode(record);
    const std::string recordFile = dir_ + "/.article.rec";
    writeFile(recordFile, std::string(bytes.begin(), bytes.end()));
    const std::string reply = call(author, "sau:newarticle", {-1, recordFile, false});
    if (reply.rfind("Article added", 0) != 0)
        throw std::runtime_error("HostProcess: newarticle: " + reply);
    // "Article added" has 13 characters and one separator follows, so the number starts at 14:
    // "Article added 12" gives 12.
    const int number = std::atoi(reply.substr(14).c_str());
    // Sends one body for the new article. The command strings end in a space so that the number
    // can follow directly, and the reply must equal the expected text exactly or the whole
    // addArticle() throws, leaving the article already created.
    const auto send = [&](const std::string& command, const std::string& content, bool text,
                          const char* expected) {
        const std::string file = dir_ + "/.article.body";
        writeFile(file, content);
        const std::string answer = call(author, command + std::to_string(number), {-1, file, text});
        if (answer != expected)
            throw std::runtime_error("HostProcess: " + command + ": " + answer);
    };
    if (!richText.empty())
        send("sauf:articlertf ", richText, false, "Upload successful");
    if (!plainText.empty())
        send("sau:newarticletext ", plainText + " \xEC", true,
             "Text received");  // the marker, in Windows-1252
    return number;
}

void HostProcess::start(const std::string& listen, const std::string& traceFile,
                        const std::vector<std::string>& options)
{
    // A second start is a no-op, even with other options; stop the host first to change them.
    if (running())
        return;
    std::vector<std::string> args = {hostBinary(), "serve", "--data", dir_};
    if (!listen.empty())
        args.insert(args.end(), {"--listen", listen});
    if (!traceFile.empty())
        args.insert(args.end(), {"--trace", traceFile});
    args.insert(args.end(), options.begin(), options.end());
    const std::string log = dir_ + "/serve.log";
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    auto arguments = argv(args);
    // Taken before fork, so the child can compare it with its current parent.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // A test that dies without its destructor (a crash, a timeout) takes its host along.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after prctl. If it died before that, the
        // child already has another parent and must leave by itself.
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        ::execv(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(logFd);
    // Readiness, not timing: poll until the socket accepts or serve has exited.
    for (int attempt = 0;; ++attempt) {
        int status = 0;
        // waitpid has reaped the process here, so pid_ is cleared before the throw; otherwise a
        // later stop() would signal a pid that is no longer this child.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("HostProcess: serve exited: " + serveLog());
        }
        // For TCP the log line is needed as well as the socket, because with port 0 the real port
        // is known only from the log.
        const bool tcpReady =
            listen.empty() || serveLog().find("listening on ") != std::string::npos;
        if (tcpReady && socketAccepts(socketPath()))
            break;
        // 6000 rounds with a 10 ms sleep make at least 60 seconds before giving up. kill() also
        // clears pid_, so nothing is left running.
        if (attempt == 6000) {
            kill();
            throw std::runtime_error("HostProcess: serve did not start: " + serveLog());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!listen.empty()) {
        const std::string text = serveLog();
        const auto at = text.find("listening on ") + 13;
        tcpAddress_ = text.substr(at, text.find(' ', at) - at);
    }
}

int HostProcess::stop(std::chrono::seconds patience)
{
    if (!running())
        return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
        // Errors other than an interruption also end the wait, since polling again could not
        // succeed.
        if (ended == pid_ || (ended < 0 && errno != EINTR))
            break;
        // Checked after waitpid, so a host that has already ended is noticed even with a patience
        // of zero.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            // ADD_FAILURE records the failure without returning or throwing, so this also works
            // when the destructor calls stop(). pid_ is cleared first because the process is
            // already reaped.
            ADD_FAILURE() << "quillpost-host did not stop within " << patience.count()
                          << " s of SIGTERM and was killed; its log:\n"
                          << serveLog();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void HostProcess::kill()
{
    // With no process pid_ is -1, and signalling -1 would reach every process the user may signal.
    if (!running())
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string HostProcess::serveLog() const
{
    // Read afresh on each call, so it follows a running host. start() truncates the file, so it
    // covers the latest serve only; before the first start the result is empty.
    std::ifstream in(dir_ + "/serve.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void HostProcess::writeProfile(const std::string& account, bool tcp) const
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_CONFIG_HOME counts as unset, and the profile then goes under .config in the
    // home directory.
    const fs::path base =
        config && *config ? fs::path(config) : fs::path(home ? home : "/tmp") / ".config";
    fs::create_directories(base / "hostcli");
    std::ofstream out(base / "hostcli" / "profiles.ini", std::ios::trunc);
    out << "[default]\n";
    // The address is known only after start() was given a TCP address, so start the host before
    // writing this kind of profile.
    if (tcp)
        out << "host=" << tcpAddress_ << "\nfingerprint=" << fingerprint() << "\n";
    else
        out << "socket=" << socketPath() << "\n";
    out << "account=" << account << "\n";
}

protocol::ArticleRecord newArticleRecord(const std::string& topic)
{
    // Fields not set here keep the record's own defaults; a test changes its copy before passing
    // it to addArticle().
    protocol::ArticleRecord r;
    r.NewFlag = protocol::kTrue;
    r.RestrictByClass = protocol::kTrue;
    r.ShowToCS = protocol::kTrue;
    r.ShowToAA = protocol::kTrue;
    r.HasText = protocol::kTrue;
    r.Days = 30;
    r.BackColor = 0xFFFFFF;
    r.Topic = topic;
    return r;
}
