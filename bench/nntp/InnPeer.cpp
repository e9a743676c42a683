// SPDX-License-Identifier: GPL-3.0-or-later
#include "InnPeer.h"

#include "NntpClient.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace bench {

namespace {

// inn.conf's paths, each a directory of the instance's own.
constexpr std::pair<const char*, const char*> kPaths[] = {
    {"pathetc", "etc"},
    {"pathdb", "db"},
    {"pathrun", "run"},
    {"pathlog", "log"},
    {"pathtmp", "tmp"},
    {"pathhttp", "http"},
    {"pathspool", "spool"},
    {"patharticles", "spool/articles"},
    {"pathoverview", "spool/overview"},
    {"pathincoming", "spool/incoming"},
    {"pathoutgoing", "spool/outgoing"},
    {"patharchive", "spool/archive"},
};

// A port free on loopback now (the server binds it a moment later).
std::uint16_t freePort()
{
    // The port in the zeroed address stays 0, so bind lets the kernel choose a free one and
    // getsockname reads the choice back into the same struct.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Tested left to right: bind is not reached without a descriptor, and the failure branch
    // closes only one that was opened.
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free port on loopback");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

// Gives an absolute path, such as /usr/lib/news/bin/innd, because execve in start does not search
// PATH.
std::string program(const char* name)
{
    return std::string(InnPeer::kPrograms) + "/" + name;
}

// At most the last 2000 bytes, for an exception's text: a log of 5000 bytes is cut at offset 3000.
// A log that cannot be opened gives an empty string.
std::string tail(const fs::path& log)
{
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// The Message-ID of an article's header.
std::string messageId(const std::string& article)
{
    // Walks the header line by line and stops at the empty line, so a Message-ID quoted in the
    // body is not taken.
    for (std::size_t at = 0; at < article.size();) {
        const std::size_t end = article.find("\r\n", at);
        const std::string_view line(article.data() + at,
                                    (end == std::string::npos ? article.size() : end) - at);
        if (line.empty())
            break;
        // The prefix is 12 characters long; asking for more than 12 keeps the comparison inside
        // the line and refuses an empty value.
        if (line.size() > 12 && ::strncasecmp(line.data(), "Message-ID: ", 12) == 0)
            return std::string(line.substr(12));
        // The last line has no CRLF. Going on would add 2 to npos, wrap round to 1 and scan the
        // article again.
        if (end == std::string::npos)
            break;
        at = end + 2;
    }
    throw std::runtime_error("an article to feed has no Message-ID");
}

// The news user INN's programs run as when this benchmark runs as root.
struct NewsUser {
    uid_t uid = 0;
    gid_t gid = 0;
};

// An empty result means that the programs run as the current user. As root a news user is
// required, and its absence throws.
std::optional<NewsUser> newsUser()
{
    if (::geteuid() != 0)
        return std::nullopt;
    const passwd* user = ::getpwnam("news");
    if (!user)
        throw std::runtime_error("there is no news user");
    return NewsUser{user->pw_uid, user->pw_gid};
}

}  // namespace

// The first program that is missing or not executable settles it; whether INN2 then really starts
// is found out by the constructor.
std::optional<std::string> InnPeer::unavailable()
{
    for (const char* name : {"innd", "nnrpd", "makedbz", "ctlinnd"})
        if (::access(program(name).c_str(), X_OK) != 0)
            return "INN2 is not installed (`make bench-peers` installs Debian's inn2)";
    return std::nullopt;
}

InnPeer::InnPeer()
{
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
    char pattern[] = "/tmp/quillpost-bench-inn2-XXXXXX";
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot make a temporary directory");
    root_ = pattern;
    feedPort_ = freePort();
    // freePort has closed its socket by the time it returns, so a second call may give the same
    // port again.
    do
        readerPort_ = freePort();
    while (readerPort_ == feedPort_);
    // A constructor that throws gets no destructor call, so the process and the directory are
    // cleaned up here. stop does nothing while innd_ is still -1.
    try {
        prepareAndStart();
    } catch (...) {
        stop(innd_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        throw;
    }
}

void InnPeer::prepareAndStart()
{
    // The reader daemon's children that outlive it are reaped here, not left to init.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    for (const auto& path : kPaths)
        fs::create_directories(root_ / path.second);
    // Needs the directories made above, since an ofstream creates none, and comes before the chown
    // so that the files written here change owner too.
    writeConfiguration();
    if (const auto user = newsUser()) {
        ::chmod(root_.c_str(), 0755);
        // The recursive iterator below does not yield the root itself, so the root changes owner
        // separately.
        if (::chown(root_.c_str(), user->uid, user->gid) != 0)
            throw std::runtime_error("cannot give the INN2 directory to news");
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            if (::chown(entry.path().c_str(), user->uid, user->gid) != 0)
                throw std::runtime_error("cannot give the INN2 directory to news");
    }
    // Runs to its end before innd starts: it builds the index files of the empty history that
    // writeConfiguration made.
    pid_t makedbz = start({program("makedbz"), "-i", "-o"}, "makedbz.log");
    int status = 0;
    ::waitpid(makedbz, &status, 0);
    // A death by signal counts as a failure as well, and so do the codes 126 and 127 with which
    // start's child reports that it could not run the program.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("INN2's makedbz failed: " + tail(root_ / "makedbz.log"));
    // With -d innd stays in the foreground, so innd_ is the daemon's own process id, on which
    // waitForPort, exited and stop depend.
    innd_ = start({program("innd"), "-d", "-c", "0"}, "innd.log");
    waitForPort(feedPort_, innd_, "innd.log");
}

InnPeer::~InnPeer()
{
    stop(nnrpd_);
    // innd closes its files when told so through its control socket; a signal
    // does not stop it.
    if (innd_ > 0) {
        // start can throw, and no exception may leave a destructor; after one, innd is left to the
        // stop below.
        try {
            pid_t shutdown =
                start({program("ctlinnd"), "-t", "5", "shutdown", "benchmark over"}, "ctlinnd.log");
            // Longer than the 5 seconds ctlinnd is given by -t, so it normally ends by its own
            // timeout first.
            if (!exited(shutdown, 10000))
                stop(shutdown);
            // Already reaped, so its id must not be signalled again: -1 turns the stop below into
            // a no-op.
            if (exited(innd_, 5000))
                innd_ = -1;
        } catch (const std::exception&) {
        }
    }
    stop(innd_);
    std::error_code ignored;
    // Comes last, when the daemons no longer write there; the error_code overload does not throw
    // on a failed removal.
    fs::remove_all(root_, ignored);
}

void InnPeer::writeConfiguration() const
{
    const std::string r = root_.string();
    std::ofstream conf(root_ / "etc/inn.conf");
    // Both mail settings name /bin/false, so the instance sends no mail.
    conf << "domain: localdomain\n"
            "pathhost: inn2.bench.invalid\n"
            "organization: \"Quillpost benchmark\"\n"
            "mta: \"/bin/false %s\"\n"
            "mailcmd: /bin/false\n"
            "pathnews: /usr/lib/news\n"
            "pathbin: /usr/lib/news/bin\n"
            "pathfilter: /etc/news/filter\n"
            "pathcontrol: /usr/lib/news/bin/control\n";
    for (const auto& [key, dir] : kPaths)
        conf << key << ": " << r << "/" << dir << "\n";
    conf << "bindaddress: 127.0.0.1\n"
         << "port: " << feedPort_ << "\n"
         << "nnrpdpostport: " << feedPort_
         << "\n"
         // Debian's defaults otherwise (tradspool articles, tradindexed overview,
         // mmap on), except that readers are not refused on a busy machine.
         << "ovmethod: tradindexed\n"
            "hismethod: hisv6\n"
            "nnrpdloadlimit: 0\n"
            "doinnwatch: false\n";
    std::ofstream(root_ / "etc/newsfeeds") << "ME:*::\n";
    // The peer entry makes innd treat a loopback connection as a feeding site, which feed's IHAVE
    // needs.
    std::ofstream(root_ / "etc/incoming.conf")
        << "streaming: true\nmax-connections: 8\npeer ME {\n  hostname: \"127.0.0.1\"\n}\n";
    // Loopback clients get the identity <bench> without a password, and may only read.
    std::ofstream(root_ / "etc/readers.conf")
        << "auth \"bench\" {\n  hosts: \"127.0.0.1\"\n  default: \"<bench>\"\n}\n"
           "access \"bench\" {\n  users: \"<bench>\"\n  newsgroups: \"*\"\n  access: R\n}\n";
    std::ofstream(root_ / "etc/storage.conf")
        << "method tradspool {\n  newsgroups: *\n  class: 0\n}\n";
    std::ofstream(root_ / "etc/expire.ctl") << "/remember/:11\n*:A:1:90:never\n";
    // innd wants its control and junk groups beside the one measured.
    std::ofstream(root_ / "db/active") << kGroup << " 0000000000 0000000001 y\n"
                                       << "control 0000000000 0000000001 n\n"
                                          "control.cancel 0000000000 0000000001 n\n"
                                          "junk 0000000000 0000000001 n\n";
    std::ofstream(root_ / "db/newsgroups") << kGroup << "\tArticles of the benchmark.\n";
    // Opening is enough to create these two files empty.
    std::ofstream(root_ / "db/active.times");
    std::ofstream(root_ / "db/history");
}

// Returns as soon as the child is forked. A program that cannot be executed shows only later, as
// exit code 127.
pid_t InnPeer::start(const std::vector<std::string>& arguments, const std::string& log) const
{
    // Everything the child needs is made before the fork.
    std::vector<std::string> copies = arguments;
    // The pointers lead into copies, which must not grow or go away before execve.
    std::vector<char*> argv;
    for (auto& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string configuration = "INNCONF=" + (root_ / "etc/inn.conf").string();
    std::string path = "PATH=/usr/lib/news/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::string home = "HOME=" + root_.string();
    // The whole environment of the child: nothing of the benchmark's own is passed on, and INNCONF
    // leads INN's programs to this instance.
    char* environment[] = {configuration.data(), path.data(), home.data(), nullptr};
    const std::string logPath = (root_ / log).string();
    const std::string dbPath = (root_ / "db").string();
    const auto user = newsUser();
    // Parent and child both call setpgid, so the group exists whichever runs first and stop can
    // signal it once start has returned.
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start " + arguments.front());
    if (child == 0) {
        ::setpgid(0, 0);
        // Opened before the change of user, and emptied at each start.
        const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
            ::_exit(126);
        // Groups first and the user last, because after setuid the process may no longer change
        // its groups.
        if (user &&
            (::setgroups(0, nullptr) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0))
            ::_exit(126);
        // Set after the change of user, which clears it: a benchmark that dies
        // without its destructors leaves no INN2 running.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::chdir(dbPath.c_str()) != 0)
            ::_exit(126);
        ::execve(argv.front(), argv.data(), environment);
        ::_exit(127);
    }
    ::setpgid(child, child);
    return child;
}

// Probes with a real NntpClient, whose constructor wants a greeting starting with 20, so an open
// port alone is not enough.
void InnPeer::waitForPort(std::uint16_t port, pid_t process, const std::string& log) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        try {
            NntpClient probe(port);
            probe.command("QUIT");
            return;
        } catch (const std::exception&) {
        }
        int status = 0;
        // This reaps the child while the caller's member keeps its id; exited later takes the
        // ECHILD as ended.
        if (::waitpid(process, &status, WNOHANG) == process)
            throw std::runtime_error("INN2 stopped at its start: " + tail(root_ / log));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("INN2 did not answer on port " + std::to_string(port));
}

// The closing check compares the group's count with this call's articles, so it fits one call on a
// new instance.
void InnPeer::feed(const std::vector<std::string>& articles)
{
    {
        NntpClient feeder(feedPort_);
        for (const auto& article : articles) {
            const std::string id = messageId(article);
            // 335 asks for the article. Its text must end in CRLF, or the ending dot would not
            // stand on a line of its own.
            NntpClient::expect(feeder.command("IHAVE " + id), "335");
            feeder.send(article);
            feeder.send(".\r\n");
            const std::string reply = feeder.line();
            if (reply.rfind("235", 0) != 0)
                throw std::runtime_error("INN2 refused " + id + ": " + reply);
        }
        feeder.command("QUIT");
    }
    // Started after the feeding connection is closed; -f keeps it in the foreground, so nnrpd_ is
    // its own id.
    nnrpd_ = start(
        {program("nnrpd"), "-D", "-f", "-n", "-b", "127.0.0.1", "-p", std::to_string(readerPort_)},
        "nnrpd.log");
    waitForPort(readerPort_, nnrpd_, "nnrpd.log");
    NntpClient reader(readerPort_);
    const std::string group = reader.command(std::string("GROUP ") + kGroup);
    // GROUP answers count, low and high: for 5000 articles the reply must begin with "211 5000 1
    // ", which also confirms the numbering from 1.
    if (group.rfind("211 " + std::to_string(articles.size()) + " 1 ", 0) != 0)
        throw std::runtime_error("INN2 does not hold the articles fed: " + group);
}

// Taken by reference and set to -1 at the end, so a second call does nothing. The negative id
// addresses the whole group made in start.
void InnPeer::stop(pid_t& process)
{
    if (process <= 0)
        return;
    ::kill(-process, SIGTERM);
    const bool ended = exited(process, 5000);
    // What is left of its group (a reader's child, or the daemon itself).
    ::kill(-process, SIGKILL);
    // SIGKILL cannot be caught, so this wait without a limit follows it.
    if (!ended)
        ::waitpid(process, nullptr, 0);
    // Reaps the rest of the group for up to two seconds: 0 means that some still run, a negative
    // result that none are left.
    for (int waited = 0; waited < 2000 && ::waitpid(-process, nullptr, WNOHANG) >= 0; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    process = -1;
}

// Polls every 10 ms, so 5000 gives 500 tries. ECHILD means that the child was reaped earlier.
bool InnPeer::exited(pid_t process, int millis)
{
    for (int waited = 0; waited < millis; waited += 10) {
        const pid_t reaped = ::waitpid(process, nullptr, WNOHANG);
        if (reaped == process || (reaped < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace bench
