// SPDX-License-Identifier: GPL-3.0-or-later
// The host under a hostile or careless peer: transfers tied to their article,
// floods that must not lock legitimate users out, bounded resources.
#include "HostTestSupport.h"
#include "RawSockets.h"
#include "host/net/CheckPool.h"
#include "host/net/Passwords.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace hosttest;
using Clock = std::chrono::steady_clock;

namespace {

std::uint16_t portOf(const std::string& address)
{
    return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// Keeps opening silent connections, holding the newest `held` of them, until
// stopped or its time or count is used up.
class SilentFlood {
public:
    SilentFlood(std::function<int(int)> open, std::size_t held)
        : thread_([this, open = std::move(open), held] {
              std::deque<int> fds;
              const auto end = Clock::now() + std::chrono::seconds(20);
              for (int i = 0; i < 200000 && !stop_ && Clock::now() < end; ++i) {
                  const int fd = open(i);
                  if (fd >= 0)
                      fds.push_back(fd);
                  if (fds.size() > held) {
                      ::close(fds.front());
                      fds.pop_front();
                  }
              }
              for (int fd : fds)
                  ::close(fd);
          })
    {
    }
    ~SilentFlood()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

class HostAfterWrap : public HostTest {
protected:
    // As if every number had been given: the next article takes the lowest free one.
    void wrapNumbers()
    {
        execSql("UPDATE meta SET value = '32767' WHERE key = 'last_number'; "
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 32767) "
                "INSERT INTO free_numbers(number) "
                "SELECT x FROM n WHERE x NOT IN (SELECT number FROM articles) "
                "ON CONFLICT DO NOTHING");
    }
};

// An upload begun on an article that is deleted meanwhile must not land in the
// next article given its number, which belongs to someone else.
TEST_F(HostAfterWrap, TransferToADeletedArticleNeverReachesItsSuccessor)
{
    struct Case {
        const char* command;
        bool background;
    };
    for (const Case& c : {Case{"sauf:articlertf ", false}, Case{"sauf:articleul ", true}}) {
        SCOPED_TRACE(c.command);
        auto record = newArticleRecord("First owner");
        record.AttachedFile = "DATA.BIN";
        wrapNumbers();
        const int number = post("editor", record);
        auto uploader = connect("editor");
        const auto id = uploader.nextRequestId();
        const std::string command = c.command + std::to_string(number);
        beginUpload(uploader, id, command, 4, c.background);
        uploader.send(protocol::encodeMessage(id, protocol::UploadChunk{bytesOf("EVIL")}));

        auto remover = connect("editor");
        ASSERT_EQ(remover.replyText("sau:delarticle " + std::to_string(number)),
                  "Article deleted!");
        wrapNumbers();
        auto successor = newArticleRecord("Second owner");
        successor.AttachedFile = "OWN.BIN";
        ASSERT_EQ(post("editor2", successor), number);

        uploader.send(protocol::encodeMessage(id, protocol::UploadEnd{}));
        expectUploadRefused(uploader.receiveFor(id), c.background, "No such article");
        auto owner = connect("editor2");
        for (const char* download : {"sauf:getarticlertf ", "sauf:articledl "}) {
            const auto got = owner.download(download + std::to_string(number));
            EXPECT_FALSE(got.complete) << download;
            EXPECT_EQ(got.reply, "No such file") << download;
        }
        ASSERT_EQ(owner.replyText("sau:delarticle " + std::to_string(number)), "Article deleted!");
    }
}

class HostUnderFlood : public HostTest {
protected:
    void prepare() override
    {
        host_.setPassword("reader", "reader password");
        setSetting("max_pending_connections = 64");
        setSetting("max_pending_per_address = 16");
    }
    void SetUp() override
    {
        HostTest::SetUp();
        host_.stop();
        host_.start("127.0.0.1:0");
        port_ = portOf(host_.tcpAddress());
    }
    // Signs in over both transports, a few times each; the refusals.
    std::vector<std::string> signIns()
    {
        std::vector<std::string> refusals;
        // A connection cut before its answer is a refusal too, not an exception
        // past the flood's threads.
        for (int i = 0; i < 5; ++i) {
            try {
                auto tcp = host::BlockingClient::tcp("127.0.0.1", port_);
                if (const auto login = tcp.hello("reader", "reader password"); !login.ok)
                    refusals.push_back("tcp: " + login.refusal);
                auto local = host::BlockingClient::unixSocket(host_.socketPath());
                if (const auto login = local.hello("reader"); !login.ok)
                    refusals.push_back("unix: " + login.refusal);
            } catch (const host::ClientError& e) {
                refusals.push_back(std::string("cut: ") + e.what());
            }
        }
        return refusals;
    }
    std::uint16_t port_ = 0;
};

// Hundreds of connections that never speak, reopened as fast as they go, on
// both transports and from several addresses, do not keep anyone else out.
TEST_F(HostUnderFlood, SignInsSucceedDuringAConnectionFlood)
{
    const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
    std::vector<std::unique_ptr<SilentFlood>> floods;
    for (const char* source : sources)
        floods.push_back(std::make_unique<SilentFlood>(
            [source, port = port_](int) { return rawsockets::connectLoopbackFrom(source, port); },
            150));
    floods.push_back(std::make_unique<SilentFlood>(
        [path = host_.socketPath()](int) { return rawsockets::connectUnix(path); }, 300));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let them fill the host
    const auto refusals = signIns();
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    floods.clear();
    EXPECT_EQ(connect("sysop").replyText("sau:hassysop"), "Sysop");
}

namespace {

std::size_t openDescriptors(pid_t pid)
{
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++n;
    return n;
}

// User and system time the process has used, in clock ticks.
long cpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0;
    long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

}  // namespace

class HostDescriptors : public HostTest {
protected:
    // The host starts with a low soft limit, as a shell's default would give it.
    void prepare() override
    {
        ::getrlimit(RLIMIT_NOFILE, &inherited_);
        rlimit low = inherited_;
        low.rlim_cur = 256;
        ::setrlimit(RLIMIT_NOFILE, &low);
    }
    void SetUp() override
    {
        HostTest::SetUp();
        ::setrlimit(RLIMIT_NOFILE, &inherited_);
    }
    rlimit inherited_{};
};

TEST_F(HostDescriptors, OutOfDescriptorsTheHostWaitsInsteadOfSpinningAndStillServes)
{
    const pid_t pid = host_.pid();
    rlimit raised{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &raised), 0);
    EXPECT_EQ(raised.rlim_cur, raised.rlim_max) << "the soft limit is raised at start";

    // One sign-in first: the sanitizer build checks the type of a first virtual
    // call through a pipe, which it cannot make once the descriptors are gone.
    EXPECT_EQ(connect("reader").replyText("sau:hassysop"), "No");

    // Now only a few descriptors are left: silent connections use them up.
    rlimit tight = raised;
    tight.rlim_cur = openDescriptors(pid) + 8;
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
    std::vector<int> silent;
    for (int i = 0; i < 40; ++i)
        if (const int fd = rawsockets::connectUnix(host_.socketPath()); fd >= 0)
            silent.push_back(fd);
    const long before = cpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long used = cpuTicks(pid) - before;
    EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 2) << "ticks of CPU in one second";
    EXPECT_NE(host_.serveLog().find("cannot accept a connection"), std::string::npos);

    // The oldest silent connections make way, so a client that speaks gets in.
    EXPECT_EQ(connect("sysop").replyText("sau:hassysop"), "Sysop");
    for (int fd : silent)
        ::close(fd);
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &raised, nullptr), 0);
}

class HostSessions : public HostTest {
protected:
    void prepare() override { setSetting("session_idle_seconds = 1"); }
};

TEST_F(HostSessions, ASilentSessionIsDroppedAndOneThatPingsIsKept)
{
    auto silent = connect("reader");
    auto pinging = connect("reader");
    const auto end = Clock::now() + std::chrono::milliseconds(2500);
    while (Clock::now() < end) {
        const auto id = pinging.nextRequestId();
        pinging.send(protocol::encodeMessage(id, protocol::Ping{}));
        EXPECT_EQ(pinging.receiveFor(id).type, protocol::MessageType::Pong);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_EQ(pinging.replyText("sau:hassysop"), "No");
    EXPECT_TRUE(silent.waitForClose());
}

// A client that has sent its last request and closed its sending side still
// gets the whole of what it asked for.
TEST_F(HostSessions, ADownloadToAHalfClosedClientIsFinished)
{
    auto record = newArticleRecord("Large attachment");
    record.AttachedFile = "BIG.BIN";
    const int number = post("editor", record);
    protocol::Bytes content(1024 * 1024);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    auto editor = connect("editor");
    ASSERT_EQ(editor.upload("sauf:articleul " + std::to_string(number), content).outcome,
              protocol::UploadOutcome::Stored);

    auto reader = connect("reader");
    const auto id = reader.nextRequestId();
    reader.send(protocol::encodeMessage(
        id, protocol::DownloadRequest{"sauf:articledl " + std::to_string(number)}));
    reader.shutdownSending();
    protocol::Bytes received;
    std::string reply;
    while (reply.empty()) {
        const auto frame = reader.receive();
        if (const auto chunk = protocol::decodeMessage<protocol::FileChunk>(frame))
            received.insert(received.end(), chunk->data.begin(), chunk->data.end());
        else if (const auto text = protocol::decodeMessage<protocol::ReplyText>(frame))
            reply = text->text;
    }
    EXPECT_EQ(reply, "File sent");
    EXPECT_EQ(received, content);
}

using HostLog = HostTest;

// A peer that provokes the same log line over and over gets a few lines, not one each.
TEST_F(HostLog, RepeatedLinesAreRateLimited)
{
    const protocol::Bytes garbage = {0x05, 0, 0, 0, 0x7E, 1, 0, 0, 0};  // an unknown type
    for (int i = 0; i < 200; ++i) {
        auto attacker = connect("reader");
        attacker.sendBytes(garbage);
        ASSERT_TRUE(attacker.waitForClose());
    }
    EXPECT_EQ(connect("sysop").replyText("sau:hassysop"), "Sysop");
    std::istringstream log(host_.serveLog());
    int lines = 0;
    for (std::string line; std::getline(log, line);)
        lines += line.find("closing a connection") != std::string::npos;
    EXPECT_GT(lines, 0);
    EXPECT_LT(lines, 50);
}

namespace {

// Opens a plain TCP connection from the given loopback source address and sends
// a Hello at once; -1 when no connection can be made.
int sendHello(const char* source, std::uint16_t port, const std::string& account,
              const std::string& password)
{
    const int fd = rawsockets::connectLoopbackFrom(source, port);
    const auto hello = protocol::encodeFrame(protocol::encodeMessage(
        0, protocol::Hello{protocol::kMagic, protocol::kProtocolVersion, account, password}));
    if (fd >= 0 && ::write(fd, hello.data(), hello.size()) != static_cast<ssize_t>(hello.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The answer to the Hello sent on fd, which it closes: the refusal, or empty
// when welcomed.
std::string answerTo(int fd)
{
    if (fd < 0)
        return "no connection";
    std::string outcome = "no answer";
    protocol::FrameDecoder decoder;
    std::uint8_t buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
        decoder.feed(std::span(buffer, static_cast<std::size_t>(n)));
        const auto frame = decoder.next();
        if (!frame || !frame->has_value())
            continue;
        if (const auto refused = protocol::decodeMessage<protocol::Refused>(**frame))
            outcome = refused->reason;
        else
            outcome = (**frame).type == protocol::MessageType::Welcome ? "" : "other answer";
        break;
    }
    ::close(fd);
    return outcome;
}

std::string signInFrom(const char* source, std::uint16_t port, const std::string& account,
                       const std::string& password)
{
    return answerTo(sendHello(source, port, account, password));
}

}  // namespace

// Password guessers from many addresses, in parallel, against a real name and
// unknown ones: users signing in from where they have signed in before are
// checked ahead of every guess, including the guessed account's own owner, and
// the guessers are held back. Outcomes only: on a slow machine the guesses fill
// the queue of checks for longer, and a user new to an address may then be told
// the host is busy, but a known one never is.
TEST_F(HostUnderFlood, SignInsSucceedDuringALoginFlood)
{
    host_.setPassword("editor2", "editor2 password");
    ASSERT_EQ(signInFrom("127.0.0.1", port_, "editor2", "editor2 password"), "");
    ASSERT_EQ(signInFrom("127.0.0.1", port_, "reader", "reader password"), "");
    std::atomic<bool> stop{false};
    std::atomic<int> heldBack{0};
    std::vector<std::thread> guessers;
    for (int g = 0; g < 48; ++g) {
        guessers.emplace_back([&, g] {
            const std::string source = "127.0.1." + std::to_string(2 + g % 12);
            const std::string account = g % 2 ? "editor2" : "nobody" + std::to_string(g);
            // Until the test is done and some guesser has been held back: at
            // most 500 guesses each, and a minute.
            const auto end = Clock::now() + std::chrono::seconds(60);
            for (int i = 0; i < 500 && !(stop && heldBack > 0) && Clock::now() < end; ++i)
                if (signInFrom(source.c_str(), port_, account, "guess " + std::to_string(i))
                        .starts_with("Too many failed sign-ins"))
                    ++heldBack;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto refusals = signIns();
    EXPECT_EQ(signInFrom("127.0.0.1", port_, "editor2", "editor2 password"), "");
    stop = true;
    for (auto& guesser : guessers)
        guesser.join();
    EXPECT_TRUE(refusals.empty()) << refusals.front();
    EXPECT_GT(heldBack.load(), 0);
    // The operator sees the attack: account and peer, never the password.
    const std::string log = host_.serveLog();
    EXPECT_NE(log.find("failed login for \"editor2\" from 127.0.1."), std::string::npos);
    EXPECT_EQ(log.find("guess "), std::string::npos);
}

using HostRefusals = HostTest;

// The program tells a failed text request by its first character, whatever failed.
TEST_F(HostRefusals, EveryFailedTextRequestStartsWithTheMarker)
{
    const int number = post("editor", newArticleRecord("Text"));
    auto reader = connect("reader");
    for (const std::string& command :
         {"(f=\"T.TXT\")sau:articletext " + std::to_string(number),
          std::string("sau:articletext 999"), std::string("sau:articletext x")}) {
        const auto answer = reader.replyText(command);
        EXPECT_EQ(answer.substr(0, 1), "\xEC") << command << ": " << answer;
    }
}

class HostCaps : public HostTest {
protected:
    void prepare() override
    {
        setSetting("max_settings_per_account = 3");
        setSetting("max_setting_bytes_per_account = 4096");
    }
};

// One account cannot fill the host with settings of its own invention.
TEST_F(HostCaps, SettingsAreBoundedPerAccountInNumberAndBytes)
{
    auto reader = connect("reader");
    const std::string large(4000, 'x');
    struct Case {
        const char* key;
        std::string value;
        const char* reply;
    };
    const Case cases[] = {
        {"saul:HOSTCLI.R;One", "1", "Setting saved"},
        {"saul:HOSTCLI.R;Two", "2", "Setting saved"},
        {"saul:HOSTCLI.R;Three", "3", "Setting saved"},
        {"saul:HOSTCLI.R;Four", "4", "Too many settings"},
        {"saul:HOSTCLI.R;One", "changed", "Setting saved"},  // a kept key may change
        {"saul:HOSTCLI.R;Two", large, "Setting saved"},
        {"saul:HOSTCLI.R;Three", std::string(100, 'y'), "Too large"},  // beyond the bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(reader.dataText(c.key, c.value), c.reply) << c.key;
    EXPECT_EQ(reader.replyText("saul:HOSTCLI.R;Three"), "3");
    EXPECT_EQ(connect("editor").dataText("saul:HOSTCLI.R;Four", "4"), "Setting saved");
}

// Unfinished uploads wait in temporary files, and only so many run at once: per
// session and over all sessions.
TEST_F(HostCaps, TransfersAreBoundedPerSessionAndInTotal)
{
    const int number = post("editor", newArticleRecord("Uploads"));
    const std::string command = "sauf:articlertf " + std::to_string(number);
    const std::string bodied = std::to_string(post("editor", newArticleRecord("With a body")));
    ASSERT_EQ(connect("editor").uploadFile("sauf:articlertf " + bodied, bytesOf("{\\rtf1 x}")),
              "Upload successful");
    std::vector<host::BlockingClient> sessions;
    int refused = 0;
    for (int s = 0; s < 9; ++s) {
        sessions.push_back(connect("editor"));
        auto& session = sessions.back();
        for (int u = 0; u < 9; ++u)
            session.send(protocol::encodeMessage(session.nextRequestId(),
                                                 protocol::UploadBegin{command, 1000}));
        // What is refused is answered at once, before the ping's answer.
        session.send(protocol::encodeMessage(session.nextRequestId(), protocol::Ping{}));
        for (auto frame = session.receive(); frame.type != protocol::MessageType::Pong;
             frame = session.receive()) {
            const auto result = protocol::decodeMessage<protocol::UploadResult>(frame);
            ASSERT_TRUE(result);
            EXPECT_EQ(result->reply, "Too many transfers at once");
            ++refused;
        }
    }
    EXPECT_EQ(refused, 9 + 8);  // the ninth of every session, and all of the ninth session
    int waiting = 0;
    for (const auto& entry : std::filesystem::directory_iterator(host_.dataDir() + "/attachments"))
        waiting += entry.path().filename().string().starts_with(".incoming-");
    EXPECT_EQ(waiting, 64);
    // An ordinary body still goes out while the heavy transfers are full.
    EXPECT_TRUE(connect("reader").download("sauf:getarticlertf " + bodied).complete);
    sessions.front().send(protocol::encodeMessage(1, protocol::Cancel{}));
    EXPECT_EQ(sessions.front().receiveFor(1).type, protocol::MessageType::UploadResult);
    EXPECT_EQ(sessions.back().upload(command, protocol::Bytes(10, 'r')).outcome,
              protocol::UploadOutcome::Stored);
}

// Many users behind one address sign in at once: waiting for their password
// checks, they are no silent connections that must make way. Each is welcomed or,
// where the checks ahead would outlast the handshake on a slow machine, told the
// host is busy; none is dropped without an answer.
TEST_F(HostUnderFlood, ManySignInsFromOneAddressAtOnceAreAllAnswered)
{
    const std::string busy = "The host is busy checking sign-ins; try again in a moment.";
    std::vector<int> waiting;
    for (int u = 0; u < 30; ++u)  // beyond the 16 silent ones one address may hold
        waiting.push_back(sendHello("127.0.0.1", port_, "reader", "reader password"));
    int welcomed = 0;
    for (int fd : waiting) {
        const auto answer = answerTo(fd);
        welcomed += answer.empty();
        EXPECT_TRUE(answer.empty() || answer == busy) << answer;
    }
    EXPECT_GE(welcomed, 1);
}

class HostCheckQueue : public HostUnderFlood {
protected:
    void prepare() override
    {
        HostUnderFlood::prepare();
        setSetting("password_check_threads = 1");
        setSetting("max_queued_password_checks = 1");
    }
};

// A burst of sign-ins beyond the checks that may wait is told so at once
// instead of waiting out the handshake, and the host signs users in afterwards.
TEST_F(HostCheckQueue, ABurstBeyondTheQueueIsToldTheHostIsBusy)
{
    const std::string busy = "The host is busy checking sign-ins; try again in a moment.";
    std::vector<int> waiting;
    for (int u = 0; u < 12; ++u)  // one checked, one waiting: the rest arrive meanwhile
        waiting.push_back(sendHello("127.0.0.1", port_, "reader", "reader password"));
    int welcomed = 0;
    int refused = 0;
    for (int fd : waiting) {
        const auto answer = answerTo(fd);
        welcomed += answer.empty();
        refused += answer == busy;
        EXPECT_TRUE(answer.empty() || answer == busy) << answer;
    }
    EXPECT_GE(welcomed, 1);
    EXPECT_GE(refused, 1);
    EXPECT_NE(host_.serveLog().find("password checks at capacity"), std::string::npos);
    EXPECT_EQ(signInFrom("127.0.0.1", port_, "reader", "reader password"), "");
    EXPECT_EQ(connect("sysop").replyText("sau:hassysop"), "Sysop");
}

// The wait is bounded by time as well as by count: a job is refused when those
// ahead of it, at the pace jobs have been taking, would outlast the limit;
// a known sign-in waits only behind the known ones.
TEST(CheckPool, RefusesAJobThatCouldNotBeReachedInTime)
{
    host::CheckPool pool(1, 100, std::chrono::milliseconds(350));  // jobs guessed at 100 ms
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> ran = 0;
    ASSERT_TRUE(pool.tryRun([&] {
        started.set_value();
        gate.wait();
        ++ran;
    }));
    started.get_future().wait();
    const auto job = [&] { ++ran; };
    for (int ahead = 1; ahead <= 3; ++ahead)
        EXPECT_TRUE(pool.tryRun(job)) << ahead;
    EXPECT_FALSE(pool.tryRun(job));  // four ahead: 400 ms
    EXPECT_TRUE(pool.tryRun(job, true));
    release.set_value();
    pool.join();
    EXPECT_EQ(ran, 5);
}

// Password checks at once beyond the memory they share take turns, whatever the
// threads that run them: the process holds at most four checks' memory for
// them (each takes the 64 MiB its hash names).
TEST(PasswordChecks, ManyAtOnceStayWithinTheMemoryTheyShare)
{
    const auto status = [](const std::string& field) {
        std::ifstream in("/proc/self/status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(field + ":", 0) == 0)
                return std::stoll(line.substr(field.size() + 1)) * 1024;  // kB
        return 0LL;
    };
    const auto hash = host::hashPassword("secret");
    ASSERT_TRUE(hash);
    if (!(std::ofstream("/proc/self/clear_refs") << "5").flush())  // the peak starts afresh
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    const auto before = status("VmRSS");
    ASSERT_LE(status("VmHWM"), before + 16 * 1024 * 1024);
    std::atomic<int> matched = 0;
    std::vector<std::thread> checks;
    for (int i = 0; i < 16; ++i)
        checks.emplace_back([&] { matched += host::verifyPassword(*hash, "secret"); });
    for (auto& check : checks)
        check.join();
    EXPECT_EQ(matched, 16);
    const long long mib = 1024 * 1024;
    EXPECT_LE(status("VmHWM") - before, 4 * 64 * mib + 32 * mib)
        << "peak " << (status("VmHWM") - before) / mib << " MiB above the start";
}

// Where an account has signed in before is kept over a restart: guesses at its
// password from elsewhere, which hold the name back, do not lock its owner out
// at his usual address right after the host comes back.
TEST_F(HostUnderFlood, AnAddressKnownBeforeARestartIsNotHeldBackByGuessesAfterIt)
{
    host_.setPassword("editor2", "editor2 password");
    ASSERT_EQ(signInFrom("127.0.0.1", port_, "editor2", "editor2 password"), "");
    host_.stop();
    host_.start("127.0.0.1:0");
    port_ = portOf(host_.tcpAddress());
    const std::string heldBack = "Too many failed sign-ins";
    bool refused = false;
    for (int i = 0; i < 40 && !refused; ++i) {  // 10 failures hold the name back
        const std::string source = "127.0.2." + std::to_string(2 + i % 8);
        refused = signInFrom(source.c_str(), port_, "editor2", "guess " + std::to_string(i))
                      .starts_with(heldBack);
    }
    ASSERT_TRUE(refused);
    EXPECT_TRUE(
        signInFrom("127.0.0.9", port_, "editor2", "editor2 password").starts_with(heldBack));
    EXPECT_EQ(signInFrom("127.0.0.1", port_, "editor2", "editor2 password"), "");
}

// Newsreaders sign in against the same login guard and check queue as the
// host's own TCP clients.
class HostNewsreaderSignIn : public HostUnderFlood {
protected:
    void prepare() override
    {
        HostUnderFlood::prepare();
        setSetting("nntp_listen = 127.0.0.1:0");
    }
    void SetUp() override
    {
        HostUnderFlood::SetUp();
        nntp_ = nntpPort(host_);
        ASSERT_NE(nntp_, 0) << host_.serveLog();
    }
    // Connections from source, each greeted and past AUTHINFO USER account.
    std::vector<std::unique_ptr<NewsClient>> awaitingPasswords(int count, const std::string& source,
                                                               const std::string& account)
    {
        std::vector<std::unique_ptr<NewsClient>> clients;
        for (int c = 0; c < count; ++c) {
            auto client = std::make_unique<NewsClient>(nntp_, source.c_str());
            EXPECT_TRUE(client->line().value_or("").starts_with("200"));
            EXPECT_EQ(client->command("AUTHINFO USER " + account).substr(0, 3), "381");
            clients.push_back(std::move(client));
        }
        return clients;
    }
    std::string newsreaderSignIn(const std::string& source, const std::string& account,
                                 const std::string& password)
    {
        auto clients = awaitingPasswords(1, source, account);
        return clients.front()->command("AUTHINFO PASS " + password);
    }
    std::uint16_t nntp_ = 0;
};

// Guesses sent at once from one address are counted as they begin, not only as
// their checks end: most are refused without a check. Each checked one is
// logged as a Quillpost sign-in failure is, without the password.
TEST_F(HostNewsreaderSignIn, GuessesSentAtOnceAreHeldToTheLimit)
{
    auto guessers = awaitingPasswords(30, "127.0.2.1", "reader");
    for (std::size_t g = 0; g < guessers.size(); ++g)
        ASSERT_TRUE(guessers[g]->send("AUTHINFO PASS guess-" + std::to_string(g)));
    int checked = 0;
    int heldBack = 0;
    for (auto& guesser : guessers) {
        const auto answer = guesser->line().value_or("no answer");
        checked += answer == "481 Authentication failed";
        heldBack += answer.starts_with("481 Too many failed sign-ins");
    }
    EXPECT_EQ(checked + heldBack, 30);
    EXPECT_LE(checked, 10);  // five free failures, then one a doubling wait
    const std::string log = host_.serveLog();
    EXPECT_NE(log.find("failed login for \"reader\" from 127.0.2.1 at "), std::string::npos) << log;
    EXPECT_NE(log.find(" (NNTP)"), std::string::npos);
    EXPECT_EQ(log.find("guess-"), std::string::npos);
    EXPECT_EQ(newsreaderSignIn("127.0.2.2", "reader", "reader password"),
              "281 Authentication accepted");
}

// An account guessed at over one protocol is held back on the other as well,
// from any address it has not signed in from before.
TEST_F(HostNewsreaderSignIn, AGuessedAccountIsHeldBackOnBothProtocols)
{
    bool heldBack = false;
    for (int round = 0; round < 40 && !heldBack; ++round) {
        const std::string guesser = "127.0.3." + std::to_string(round + 1);
        const auto refusal = signInFrom(guesser.c_str(), port_, "reader", "guess");
        EXPECT_FALSE(refusal.empty());
        const auto answer =
            newsreaderSignIn("127.0.4." + std::to_string(round + 1), "reader", "reader password");
        heldBack = answer.starts_with("481 Too many failed sign-ins");
        EXPECT_TRUE(heldBack || answer == "281 Authentication accepted") << answer;
    }
    EXPECT_TRUE(heldBack);
}

class HostNewsreaderCheckQueue : public HostNewsreaderSignIn {
protected:
    void prepare() override
    {
        HostNewsreaderSignIn::prepare();
        setSetting("password_check_threads = 1");
        setSetting("max_queued_password_checks = 1");
    }
};

// Newsreaders' checks wait in the host's bounded queue: beyond it they are told
// at once that the host is busy, and may try again on the same connection.
TEST_F(HostNewsreaderCheckQueue, ABurstBeyondTheQueueIsToldTheHostIsBusy)
{
    std::vector<std::unique_ptr<NewsClient>> readers;
    for (int r = 0; r < 8; ++r) {
        auto one = awaitingPasswords(1, "127.0.5." + std::to_string(r + 1), "reader");
        readers.push_back(std::move(one.front()));
    }
    for (auto& reader : readers)
        ASSERT_TRUE(reader->send("AUTHINFO PASS reader password"));
    int welcomed = 0;
    NewsClient* refused = nullptr;
    for (auto& reader : readers) {
        const auto answer = reader->line().value_or("no answer");
        welcomed += answer == "281 Authentication accepted";
        if (answer.starts_with("502 The host is busy checking sign-ins"))
            refused = reader.get();
        else
            EXPECT_EQ(answer, "281 Authentication accepted");
    }
    EXPECT_GE(welcomed, 1);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->command("AUTHINFO USER reader").substr(0, 3), "381");
    EXPECT_EQ(refused->command("AUTHINFO PASS reader password"), "281 Authentication accepted");
}

// Room for everyone: with anonymous reading on, no address and no account can
// take every session, and anonymous readers have a budget of their own.
class HostSessionShares : public HostNewsreaderSignIn {
protected:
    void prepare() override
    {
        HostNewsreaderSignIn::prepare();
        for (const char* account : {"editor", "editor2", "sysop"})
            host_.setPassword(account, std::string(account) + " password");
        setSetting("max_connections = 40");
        setSetting("max_sessions_per_address = 8");
        setSetting("max_sessions_per_account = 6");
        setSetting("nntp_anonymous_reading = yes");
        setSetting("nntp_max_anonymous_sessions = 5");
    }
    // A newsreader from source reading the group, signed in as account (empty:
    // anonymously); the answer to GROUP.
    std::string reading(std::vector<std::unique_ptr<NewsClient>>& held, const std::string& source,
                        const std::string& account = {})
    {
        auto client = std::make_unique<NewsClient>(nntp_, source.c_str());
        client->line();
        if (!account.empty()) {
            client->command("AUTHINFO USER " + account);
            const auto signedIn = client->command("AUTHINFO PASS " + account + " password");
            if (!signedIn.starts_with("281"))
                return signedIn;
        }
        const auto answer = client->command("GROUP quillpost.articles");
        held.push_back(std::move(client));
        return answer;
    }
};

TEST_F(HostSessionShares, OneAddressTakesOnlyItsShare)
{
    std::vector<std::unique_ptr<NewsClient>> held;
    std::vector<std::string> anonymous;
    for (int r = 0; r < 6; ++r)
        anonymous.push_back(reading(held, "127.0.6.1").substr(0, 3));
    EXPECT_EQ(anonymous, (std::vector<std::string>{"211", "211", "211", "211", "211", "400"}));
    EXPECT_EQ(reading(held, "127.0.6.2"), "400 Too many anonymous readers; try again later.");

    // Signed in, the address has three places left of its eight.
    const char* accounts[] = {"reader", "editor", "editor2", "sysop"};
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(reading(held, "127.0.6.1", accounts[s]).substr(0, 3), "211") << s;
    EXPECT_EQ(reading(held, "127.0.6.1", "sysop"),
              "400 Too many sessions from this address; try again later.");
    EXPECT_EQ(signInFrom("127.0.6.1", port_, "sysop", "sysop password"),
              "Too many sessions from this address; try again later.");

    // Everyone else still gets in.
    EXPECT_EQ(signInFrom("127.0.6.3", port_, "sysop", "sysop password"), "");
    EXPECT_EQ(reading(held, "127.0.6.3", "sysop").substr(0, 3), "211");
    EXPECT_EQ(connect("reader").replyText("sau:iseditor"), "No");
}

TEST_F(HostSessionShares, OneAccountTakesOnlyItsShare)
{
    std::vector<std::unique_ptr<NewsClient>> held;
    std::vector<host::BlockingClient> sessions;
    for (int s = 0; s < 6; ++s) {
        const std::string source = "127.0.7." + std::to_string(s + 1);
        if (s % 2) {
            EXPECT_EQ(reading(held, source, "reader").substr(0, 3), "211") << s;
        } else {
            sessions.push_back(connect("reader"));
            EXPECT_EQ(sessions.back().replyText("sau:iseditor"), "No");
        }
    }
    const std::string full = "Too many sessions of this account; try again later.";
    EXPECT_EQ(reading(held, "127.0.7.9", "reader"), "400 " + full);
    EXPECT_EQ(signInFrom("127.0.7.9", port_, "reader", "reader password"), full);
    auto unix = host::BlockingClient::unixSocket(host_.socketPath());
    EXPECT_EQ(unix.hello("reader").refusal, full);
    EXPECT_EQ(signInFrom("127.0.7.9", port_, "editor", "editor password"), "");

    // A place given up is free again once the host has seen it go.
    sessions.pop_back();
    EXPECT_TRUE(eventually(
        [&] { return signInFrom("127.0.7.10", port_, "reader", "reader password").empty(); }));
}

namespace {

// A TLS client driven by hand over a raw socket, so the test decides when each
// of its bytes goes out.
class ManualTlsClient {
public:
    explicit ManualTlsClient(int fd) : fd_(fd)
    {
        const timeval patience{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_connect_state(ssl_);
        SSL_do_handshake(ssl_);  // writes the ClientHello
    }
    ~ManualTlsClient()
    {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        ::close(fd_);
    }
    // What the TLS layer has to send, taken out of it.
    std::string pending()
    {
        std::string bytes(static_cast<std::size_t>(BIO_ctrl_pending(out_)), '\0');
        BIO_read(out_, bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    }
    bool send(const std::string& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(bytes.size());
    }
    // Finishes the handshake, sends a Hello and returns the answer as answerTo does.
    std::string signIn(const std::string& account, const std::string& password)
    {
        while (SSL_do_handshake(ssl_) != 1)
            if (!send(pending()) || !receive())
                return "handshake cut";
        const auto hello = protocol::encodeFrame(protocol::encodeMessage(
            0, protocol::Hello{protocol::kMagic, protocol::kProtocolVersion, account, password}));
        SSL_write(ssl_, hello.data(), static_cast<int>(hello.size()));
        if (!send(pending()))
            return "no connection";
        protocol::FrameDecoder decoder;
        for (;;) {
            std::uint8_t buffer[4096];
            const int n = SSL_read(ssl_, buffer, sizeof buffer);
            if (n <= 0) {
                if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ || !send(pending()) || !receive())
                    return "no answer";
                continue;
            }
            decoder.feed(std::span(buffer, static_cast<std::size_t>(n)));
            const auto frame = decoder.next();
            if (!frame || !frame->has_value())
                continue;
            if (const auto refused = protocol::decodeMessage<protocol::Refused>(**frame))
                return refused->reason;
            return (**frame).type == protocol::MessageType::Welcome ? "" : "other answer";
        }
    }

private:
    bool receive()
    {
        char buffer[16384];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 && BIO_write(in_, buffer, static_cast<int>(n)) == n;
    }
    int fd_;
    SSL_CTX* context_ = SSL_CTX_new(TLS_client_method());
    SSL* ssl_ = SSL_new(context_);
    BIO* in_ = BIO_new(BIO_s_mem());
    BIO* out_ = BIO_new(BIO_s_mem());
};

}  // namespace

class HostSlowTls : public HostTest {
protected:
    void prepare() override
    {
        host_.setPassword("reader", "reader password");
        setSetting("max_pending_per_address = 2");
    }
    void SetUp() override
    {
        HostTest::SetUp();
        host_.stop();
        host_.start("127.0.0.1:0");
        port_ = portOf(host_.tcpAddress());
    }
    std::uint16_t port_ = 0;
};

// When its address is at its limit of connections that have not signed in, a
// TLS handshake that is still sending is not closed to make way for a newer
// connection; one that has sent nothing is.
TEST_F(HostSlowTls, AHandshakeStillSendingIsNotMadeToMakeWay)
{
    ManualTlsClient slow(rawsockets::connectLoopbackFrom("127.0.0.1", port_));
    const std::string clientHello = slow.pending();
    ASSERT_GT(clientHello.size(), 40u);
    std::vector<int> silent;
    const auto started = Clock::now();
    // The ClientHello trickles in over 700 ms, a piece every 20 ms, while silent
    // connections from the same address arrive: the first at once, the second
    // when the handshake is older than the moment a connection gets to speak (it
    // is chosen to make way and spared), the third when the first is (it goes).
    const std::size_t pieces = 35;
    for (std::size_t i = 0; i < pieces; ++i) {
        const auto at = started + std::chrono::milliseconds(20 * i);
        std::this_thread::sleep_until(at);
        const std::size_t from = clientHello.size() * i / pieces;
        const std::size_t to = clientHello.size() * (i + 1) / pieces;
        ASSERT_TRUE(slow.send(clientHello.substr(from, to - from))) << "cut after " << from;
        if (i == 2 || i == 15 || i == 28)
            silent.push_back(rawsockets::connectLoopbackFrom("127.0.0.1", port_));
    }
    EXPECT_EQ(slow.signIn("reader", "reader password"), "");
    // The first silent one made way; the others, younger, still wait.
    char byte = 0;
    const timeval patience{5, 0};
    ::setsockopt(silent.front(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    EXPECT_EQ(::recv(silent.front(), &byte, 1, 0), 0);
    for (int fd : silent)
        ::close(fd);
}
