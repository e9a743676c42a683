// SPDX-License-Identifier: GPL-3.0-or-later
// What no real host sends on demand: broken and hostile answers. A scripted peer on
// a Unix socket answers the sign-in and then each request as the case says; the
// library must turn every one into a failed call, never a crash or a wrong file.
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/hostcli/Profile.h"
#include "protocol/Messages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using protocol::Bytes;
using protocol::Frame;

// Puts the client library in front of a scripted peer and checks that malformed, excessive or slow
// answers end in an empty reply, an intact local file or a proper event. ScriptedPeer accepts one
// connection on its own thread, answers Hello itself and passes every later frame to the case's
// script, whose bytes go back as they are. The fixture's connectTo writes the peer's socket path
// into the profile and then registers with the library. That library object is shared, so rounds
// in a loop end with unrapp before the next peer is connected.
Bytes frameBytes(const Frame& frame)
{
    return protocol::encodeFrame(frame);
}

// The id must repeat that of the request being answered; only the Welcome sent for Hello uses 0.
template <class Message>
Bytes answer(std::uint32_t id, const Message& message)
{
    return frameBytes(protocol::encodeMessage(id, message));
}

// Serves one connection on its own thread, since the library blocks the test's.
class ScriptedPeer {
public:
    // The bytes to send for a request; closing afterwards when close is set.
    using Script = std::function<Bytes(const Frame& request, bool& close)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script))
    {
        path_ = dir_.path() + "/peer.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path_);
        // The address was zeroed above, so the copied path stays terminated without copying a
        // terminator; the path must be shorter than sun_path.
        std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Listening starts in the constructor, so the library can connect as soon as the object
        // exists, even if the thread has not reached accept yet.
        EXPECT_EQ(::listen(listener_, 1), 0);
        // Started last, because serve() uses the listener, the script and the stop flag.
        thread_ = std::thread([this] { serve(); });
    }

    // serve() looks at stop_ at least every 50 ms while it waits, so the join is short. The
    // listener is closed only after it, since the thread may still be polling it.
    ~ScriptedPeer()
    {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }

    const QString& socketPath() const { return path_; }

private:
    void serve()
    {
        int peer = -1;
        while (!stop_ && peer < 0) {
            // A timed poll instead of a blocking accept, so that a test which never connects can
            // still end the thread.
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0)
                peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        }
        protocol::FrameDecoder decoder;
        bool close = false;
        while (!stop_ && peer >= 0 && !close) {
            pollfd p{peer, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            std::uint8_t buffer[65536];
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            // Zero means that the library has closed its end, a negative value that reading
            // failed; both end the service.
            if (n <= 0)
                break;
            // One read may bring part of a frame or several frames; the decoder keeps the
            // remainder until more arrives.
            decoder.feed({buffer, static_cast<std::size_t>(n)});
            // Two levels are tested: next is false when the bytes cannot be decoded, and its inner
            // value is empty when no complete frame is there yet.
            for (auto next = decoder.next(); next && next->has_value() && !close;
                 next = decoder.next()) {
                const Frame& frame = **next;
                const Bytes out = frame.type == protocol::MessageType::Hello
                    ? answer(0, protocol::Welcome{protocol::kProtocolVersion, "editor"})
                    : script_(frame, close);
                // Empty output is a valid script answer and sends nothing, as for a Cancel.
                if (!out.empty() && ::write(peer, out.data(), out.size()) < 0)
                    close = true;
            }
        }
        // Closing here is what the library sees as the hang-up when a script has set close.
        if (peer >= 0)
            ::close(peer);
    }

    QTemporaryDir dir_;
    QString path_;
    Script script_;
    int listener_ = -1;
    // The thread runs on the members around it, so the destructor has to join it before any of
    // them goes away.
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

class HostcliHostilePeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        QObject::connect(&source_, &hostcli::CallBack::hostEvent, &source_,
                         [this](const QString& status, int) { events_ << status; });
    }

    void connectTo(const ScriptedPeer& peer, const QByteArray& moreSettings = {})
    {
        const QString path = hostcli::profilesFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile profile(path);
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Extra settings follow the socket line and so fall into the same [default] section.
        profile.write("[default]\nsocket=" + peer.socketPath().toUtf8() + "\n" + moreSettings);
        profile.close();
        // The profile must be complete by now, as it is the only way the library learns of the
        // peer's socket.
        ASSERT_EQ(library().regapp(QStringLiteral("QLPST"), source_.identity()), hostcli::kTrue);
        ASSERT_EQ(library().Connected(), hostcli::kTrue);
    }

    static hostcli::HostLibrary& library() { return hostcli::hostLibrary(); }

    // Events are delivered through the Qt event loop, so waiting means running it, for at most 30
    // seconds.
    bool arrives(const QString& status)
    {
        QDeadlineTimer deadline(30000);
        while (!events_.contains(status) && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return events_.contains(status);
    }

    hostcli::CallBack source_;
    QStringList events_;
};

struct BrokenReply {
    const char* what;
    std::function<Bytes(std::uint32_t id)> bytes;
    bool closes;  // the peer hangs up after sending
    // True in the cases where the frame itself can be decoded and only its type or body does not
    // fit the request; false where the byte stream cannot be followed any further.
    bool connectionSurvives;
};

TEST_F(HostcliHostilePeer, BrokenRepliesFailTheCall)
{
    const BrokenReply cases[] = {
        {"another message type", [](std::uint32_t id) { return answer(id, protocol::StreamEnd{}); },
         false, true},
        {"a truncated body",
         [](std::uint32_t id) {
             // The body announces 100 bytes of text but only the three of Yes follow.
             Frame frame{protocol::MessageType::ReplyText, id, {100, 0, 0, 0, 'Y', 'e', 's'}};
             return frameBytes(frame);
         },
         false, true},
        {"an oversized frame",
         [](std::uint32_t) { return Bytes{0xff, 0xff, 0xff, 0x7f, 0x40, 0, 0, 0, 0}; }, false,
         false},
        {"an unknown message type",
         [](std::uint32_t id) {
             // The framing is correct here, only the type is unknown, and still the connection has
             // to go.
             return frameBytes(Frame{static_cast<protocol::MessageType>(0x7f), id, {}});
         },
         false, false},
        {"half a frame, then the end",
         [](std::uint32_t id) {
             Bytes bytes = answer(id, protocol::ReplyText{"Yes"});
             // The last two bytes never come, because this case also closes the connection.
             bytes.resize(bytes.size() - 2);
             return bytes;
         },
         true, false},
    };
    for (const BrokenReply& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer([&](const Frame& request, bool& close) {
            close = c.closes;
            return c.bytes(request.requestId);
        });
        connectTo(peer);
        EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QString());
        EXPECT_EQ(library().Connected() == hostcli::kTrue, c.connectionSurvives);
        if (!c.connectionSurvives) {
            EXPECT_TRUE(arrives(QStringLiteral("Connection down")));
        }
        // Disconnects while the peer still exists, and clears the events so that a Connection down
        // of this round cannot satisfy the next.
        library().unrapp();
        events_.clear();
    }
}

struct BrokenDownload {
    const char* what;
    std::function<Bytes(std::uint32_t id)> bytes;
};

// The content is all x, so a file written from it differs from the old text.
Bytes chunk(std::uint32_t id, std::size_t size)
{
    return answer(id, protocol::FileChunk{Bytes(size, 'x')});
}

// Joins several answers into one write, so the library may get them all in a single read.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(HostcliHostilePeer, BrokenDownloadsLeaveTheOldFile)
{
    const BrokenDownload cases[] = {
        {"a chunk before the size",
         [](std::uint32_t id) {
             return chunk(id, 4) + answer(id, protocol::ReplyText{"File sent"});
         }},
        {"more bytes than announced",
         [](std::uint32_t id) {
             return answer(id, protocol::FileBegin{4}) + chunk(id, 8) +
                 answer(id, protocol::ReplyText{"File sent"});
         }},
        {"fewer bytes than announced",
         [](std::uint32_t id) {
             return answer(id, protocol::FileBegin{8}) + chunk(id, 4) +
                 answer(id, protocol::ReplyText{"File sent"});
         }},
        {"all bytes but an empty reply",
         [](std::uint32_t id) {
             return answer(id, protocol::FileBegin{4}) + chunk(id, 4) +
                 answer(id, protocol::ReplyText{""});
         }},
        {"the size twice",
         [](std::uint32_t id) {
             return answer(id, protocol::FileBegin{4}) + answer(id, protocol::FileBegin{4}) +
                 chunk(id, 4) + answer(id, protocol::ReplyText{"File sent"});
         }},
    };
    // A failed mapping becomes an empty string, which the assertion stops before any file is
    // opened.
    const QString target = dosfs::toNativePath(QStringLiteral("ARTICLE.RTF")).value_or(QString());
    ASSERT_FALSE(target.isEmpty());
    for (const BrokenDownload& c : cases) {
        SCOPED_TRACE(c.what);
        // Written afresh in each round, so damage done by one case cannot hide or cause a failure
        // in the next.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
        old.close();
        ScriptedPeer peer([&](const Frame& request, bool&) { return c.bytes(request.requestId); });
        connectTo(peer);
        EXPECT_EQ(library().sreadpkv(QStringLiteral("(f=\"ARTICLE.RTF\")sauf:getarticlertf 1")),
                  QString());
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old"));
        old.close();
        // The abandoned download must not leave its temporary file beside the target, hidden or
        // not.
        EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"ARTICLE.RTF"}));
        library().unrapp();
    }

    // The same peer's well-formed download does replace the file.
    ScriptedPeer good([](const Frame& request, bool&) {
        return answer(request.requestId, protocol::FileBegin{4}) + chunk(request.requestId, 4) +
            answer(request.requestId, protocol::ReplyText{"File sent"});
    });
    connectTo(good);
    EXPECT_EQ(library().sreadpkv(QStringLiteral("(f=\"ARTICLE.RTF\")sauf:getarticlertf 1")),
              QStringLiteral("File sent"));
    QFile replaced(target);
    ASSERT_TRUE(replaced.open(QIODevice::ReadOnly));
    EXPECT_EQ(replaced.readAll(), QByteArray("xxxx"));
}

TEST_F(HostcliHostilePeer, StreamDeliversNoMoreRecordsThanItsLimit)
{
    // Sends five records whatever limit the request carried, so holding to 3 is left to the
    // library.
    ScriptedPeer peer([](const Frame& request, bool&) {
        Bytes out;
        for (std::uint8_t i = 0; i < 5; ++i)
            out = out + answer(request.requestId, protocol::StreamItem{Bytes(44, i)});
        return out + answer(request.requestId, protocol::StreamEnd{});
    });
    connectTo(peer);
    ASSERT_NE(library().rgtdpk(QStringLiteral("sau:article 000000000"), QStringLiteral("List"), 3,
                               source_.identity()),
              0);
    ASSERT_TRUE(arrives(QStringLiteral("No more dynapaks")));
    // Exactly three records and one end: the two surplus ones bring neither an event nor an error.
    EXPECT_EQ(events_,
              QStringList({"Dynapak received", "Dynapak received", "Dynapak received",
                           "No more dynapaks"}));
    library().unrapp();
}

// A peer may announce any size; the profile's max_download_bytes caps what is taken.
TEST_F(HostcliHostilePeer, DownloadLargerThanTheProfileAllowsIsRefusedUnwritten)
{
    struct Offer {
        std::size_t size;
        QString reply;
    };
    // The cap is set to 8 below: a file of exactly 8 bytes is still taken, one of 9 is refused.
    const Offer offers[] = {{8, QStringLiteral("File sent")}, {9, QString()}};
    const QString target = dosfs::toNativePath(QStringLiteral("ARTICLE.RTF")).value_or(QString());
    ASSERT_FALSE(target.isEmpty());
    for (const Offer& offer : offers) {
        SCOPED_TRACE(offer.size);
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old");
        old.close();
        // Set on the peer's thread and read on the test's; declared before the peer so that it
        // outlives that thread.
        std::atomic<bool> cancelled{false};
        ScriptedPeer peer([&](const Frame& request, bool&) {
            switch (request.type) {
            case protocol::MessageType::DownloadRequest:
                return answer(request.requestId, protocol::FileBegin{offer.size}) +
                    chunk(request.requestId, offer.size) +
                    answer(request.requestId, protocol::ReplyText{"File sent"});
            case protocol::MessageType::Cancel:
                cancelled = true;
                return Bytes{};
            // Answers the sau:iseditor request that follows the download.
            default:
                return answer(request.requestId, protocol::ReplyText{"Yes"});
            }
        });
        connectTo(peer, "max_download_bytes=8\n");
        // The refusal is announced on stderr, where the text must name the setting responsible; an
        // accepted download must not mention it.
        testing::internal::CaptureStderr();
        EXPECT_EQ(library().sreadpkv(QStringLiteral("(f=\"ARTICLE.RTF\")sauf:getarticlertf 1")),
                  offer.reply);
        const std::string said = testing::internal::GetCapturedStderr();
        // The session goes on past the abandoned download's remaining frames.
        EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
        // Checked only after the second call: the peer handles frames in order, so a Cancel sent
        // before that request has been seen once its reply is here.
        EXPECT_EQ(cancelled, offer.reply.isEmpty());
        EXPECT_EQ(said.find("max_download_bytes") != std::string::npos, offer.reply.isEmpty())
            << said;
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        // The accepted file holds 8 times x, the refused one leaves old in place.
        EXPECT_EQ(old.readAll(),
                  offer.reply.isEmpty() ? QByteArray("old") : QByteArray(offer.size, 'x'));
        old.close();
        EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                  QStringList({"ARTICLE.RTF"}));
        library().unrapp();
    }
}

// A small file from a host that is slow to start gets the progress window all the
// same, once the wait is long enough to notice; it goes when the call returns.
TEST_F(HostcliHostilePeer, SlowSmallDownloadShowsItsProgressToo)
{
    ScriptedPeer peer([](const Frame& request, bool&) {
        // The delay blocks only the peer's thread, and only for the download, so that signing in
        // stays quick.
        if (request.type == protocol::MessageType::DownloadRequest)
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        return answer(request.requestId, protocol::FileBegin{4}) + chunk(request.requestId, 4) +
            answer(request.requestId, protocol::ReplyText{"File sent"});
    });
    connectTo(peer);
    QStringList seen;
    QTimer look;
    // The call below blocks, so the window can only be observed from a timer that fires during its
    // waiting turns, here every 20 ms.
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == QStringLiteral("hostcliProgress") && window->isVisible())
                seen << window->findChild<QLabel*>(QStringLiteral("lblProgressBytes"))->text();
        }
    });
    look.start(20);
    EXPECT_EQ(library().sreadpkv(QStringLiteral("(f=\"ARTICLE.RTF\")sauf:getarticlertf 1")),
              QStringLiteral("File sent"));
    look.stop();
    // Has to stop the test here, as front() on an empty list is not allowed.
    ASSERT_FALSE(seen.isEmpty());
    // The first text seen dates from before the size arrived, so it cannot show any byte count
    // yet.
    EXPECT_EQ(seen.front(), QStringLiteral("Waiting for the host"));
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->objectName() == QStringLiteral("hostcliProgress") &&
                     window->isVisible());
    library().unrapp();
}

}  // namespace
