// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFixture.h"
#include "platform/hostcli/HostWait.h"
#include "platform/hostcli/Profile.h"
#include "platform/hostcli/StatusTexts.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace hostcli_test {
namespace {

// SIGSTOP reaches the threads of a process one by one; true once all have stopped.
bool allThreadsStopped(pid_t pid)
{
    namespace fs = std::filesystem;
    // SIGSTOP takes effect some time after kill() returns, so the stat files are polled. 1000
    // passes with a 1 ms sleep give the host at least a second before false is returned.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        bool stopped = true;
        // If the task directory cannot be opened, the loop has nothing to visit and stopped stays
        // true. The check of ec below keeps that from counting as success.
        std::error_code ec;
        for (const auto& task :
             fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
            std::ifstream stat(task.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            // The command name stands in parentheses and may itself contain one, so the last ')'
            // is the one that counts. In "123 (a) b) T 1" it is at index 9, and the state letter
            // at 9 + 2 = 11 is 'T'.
            const auto close = text.rfind(')');
            // A thread that ended after it was listed leaves text empty. That counts as not
            // stopped, and the next pass lists the threads afresh.
            if (close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'T')
                stopped = false;
        }
        if (stopped && !ec)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

using HostcliConnection = HostcliHostTest;

const QString kConnectionDown = hostcli::status::kConnectionDown.toString();

TEST_F(HostcliConnection, KilledHostRaisesConnectionDownAndConnectOpensAgain)
{
    host_.kill();
    // The recorder sees events only while the event loop runs, which waitFor() does.
    ASSERT_TRUE(events_.waitFor(kConnectionDown));
    EXPECT_EQ(events_.events.size(), 1u);
    // The name is what NamDpk() returned inside the handler; a lost connection belongs to no
    // request, so it is empty.
    EXPECT_EQ(events_.events.front().name, QString());
    EXPECT_EQ(library().Connected(), hostcli::kFalse);
    // Without a connection a text request returns its empty reply, and Connect fails as long as
    // nothing is serving.
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QString());
    EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kFalse);

    host_.start();
    EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kTrue);
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
}

// stderr carries the library's own message, not Qt's function names.
TEST_F(HostcliConnection, AnUnreachableSocketIsReportedInTheLibrarysOwnWords)
{
    // Ends the session from SetUp, so that each Connect below has to reach the socket itself.
    library().FreeUp();
    const struct {
        const char* what;
        std::function<void()> make;
        std::string said;
    } cases[] = {
        {"a killed host's socket stays behind", [&] { host_.kill(); },
         "nothing accepts connections on the socket; is the host serving?"},
        {"no socket at all", [&] { std::filesystem::remove(host_.socketPath()); },
         "the socket does not exist; is the host serving?"},
    };
    // The cases build on each other: the first kills the host and leaves its socket file, the
    // second removes that file. In the other order there would be no leftover socket to test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // Capturing starts after make() so that the text comes from Connect. GoogleTest allows one
        // stderr capture at a time, so each pass has to end its own.
        testing::internal::CaptureStderr();
        EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kFalse);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("hostcli: not connected: cannot reach the host at " +
                            host_.socketPath() + ": " + c.said),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("QLocalSocket"), std::string::npos) << said;
    }
}

TEST_F(HostcliConnection, RefusedSignInSaysWhyAndStaysUnconnected)
{
    library().FreeUp();
    // SetUp adds only "editor" and "reader", so the host can be reached but does not know this
    // account.
    host_.writeProfile("stranger");
    testing::internal::CaptureStderr();
    EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kFalse);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("refused"), std::string::npos) << said;
    EXPECT_EQ(library().Connected(), hostcli::kFalse);
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QString());
}

TEST_F(HostcliConnection, UploadCutByADeadHostMayBeIncomplete)
{
    const int number = addArticle(QStringLiteral("Interrupted"));
    QByteArray big(8 * 1024 * 1024, 'x');
    writeLocalFile(QStringLiteral("BIG.BIN"), big);
    // Chunks go out from the event loop only, so the host dies mid-transfer.
    library().WrtDpk(QStringLiteral("sauf:articleul %1").arg(number), -1, QStringLiteral("BIG.BIN"),
                     source_.identity());
    // No event loop may run between WrtDpk and this line, or part of the upload, perhaps all of
    // it, would go out first.
    host_.kill();
    ASSERT_TRUE(events_.waitFor(kConnectionDown));
    // The order of the two waits does not matter: waitFor() searches everything recorded so far,
    // so an event that came during the first wait satisfies the second at once. The count of two
    // then rules out any further event.
    ASSERT_TRUE(events_.waitFor(QStringLiteral("Write may be incomplete")));
    EXPECT_EQ(events_.events.size(), 2u);
}

TEST_F(HostcliConnection, HostShutdownRaisesSessionShutdownOnly)
{
    // Unlike kill(), this ends the host in an orderly way, which stop() reports as 0.
    EXPECT_EQ(host_.stop(), 0);
    ASSERT_TRUE(events_.waitFor(QStringLiteral("Session shutdown")));
    // The library may still count as connected when the event arrives. Waiting for the change and
    // then running the loop once more gives a stray connection-down event the chance to be
    // recorded before the count.
    ASSERT_TRUE(EventRecorder::runUntil([] { return library().Connected() == hostcli::kFalse; }));
    QCoreApplication::processEvents();
    ASSERT_EQ(events_.events.size(), 1u);
}

// A host that stops answering (stopped, not gone) is noticed by the heartbeat:
// one second of silence sends a ping, three end the connection.
class HostcliSilentHost : public HostcliHostTest {
protected:
    void SetUp() override
    {
        // The base class writes the profile and signs in with it. The heartbeat line can only be
        // added after that, so the session is closed and opened again to pick it up.
        HostcliHostTest::SetUp();
        library().FreeUp();
        QFile profile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/hostcli/profiles.ini");
        ASSERT_TRUE(profile.open(QIODevice::Append));
        profile.write("heartbeat=1\n");
        // Closing flushes the appended line to disk before Connect reads the profile.
        profile.close();
        ASSERT_EQ(library().Connect(QStringLiteral("default")), hostcli::kTrue);
        // Stored before the host is stopped, so that TearDown can resume it even if a later
        // assertion fails.
        pid_ = host_.pid();
        ASSERT_GT(pid_, 0);
        ::kill(pid_, SIGSTOP);
        ASSERT_TRUE(allThreadsStopped(pid_));
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when pid_ may still be 0,
        // and kill(0, ...) would signal the test's own process group. The host is resumed because
        // a stopped process leaves SIGTERM pending until it continues.
        if (pid_ > 0)
            ::kill(pid_, SIGCONT);
    }

    pid_t pid_ = 0;
};

TEST_F(HostcliSilentHost, FailsThePendingCall)
{
    // The call blocks on a host that cannot answer, and returns its empty reply once the heartbeat
    // has given up on the connection.
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QString());
    EXPECT_EQ(library().Connected(), hostcli::kFalse);
    EXPECT_TRUE(events_.waitFor(kConnectionDown));
}

TEST_F(HostcliSilentHost, IsNoticedWhileIdle)
{
    // No call is pending here, so the silence has to be noticed from the event loop alone.
    EXPECT_TRUE(events_.waitFor(kConnectionDown));
    EXPECT_EQ(library().Connected(), hostcli::kFalse);
}

// A host that is slow to answer (stopped for a while, well within the heartbeat):
// the call shows the wait cursor, then the wait window, whose Cancel or Esc ends
// the call with its empty reply; input meant for other windows meanwhile is
// dropped, never delivered after the call.
class HostcliStalledHost : public HostcliHostTest {
protected:
    // Returns only when no host thread can still run, since one that did could answer the next
    // request. A failed ASSERT leaves this helper only, not the test that called it.
    void stall()
    {
        ASSERT_EQ(::kill(host_.pid(), SIGSTOP), 0);
        ASSERT_TRUE(allThreadsStopped(host_.pid()));
    }
    void resume() { ::kill(host_.pid(), SIGCONT); }
    // Also covers a test that an assertion ended while the host was stopped; SIGCONT does not
    // disturb a process that is already running.
    void TearDown() override { resume(); }

    // Found by object name, so that another modal window is not mistaken for it; null while it is
    // not showing.
    static QWidget* waitWindow()
    {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal->objectName() == QStringLiteral("hostcliProgress") ? modal : nullptr;
    }
    // overrideCursor() is null when no override is set, and the arrow stands for that case.
    static Qt::CursorShape cursor()
    {
        return QGuiApplication::overrideCursor() ? QGuiApplication::overrideCursor()->shape()
                                                 : Qt::ArrowCursor;
    }
};

TEST_F(HostcliStalledHost, TheWaitWindowsCancelOrEscEndsTheCallWithItsEmptyReply)
{
    // An ordinary window that is the target of the input which must be dropped.
    QLineEdit other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    for (const bool byKey : {true, false}) {
        stall();
        QString title;
        Qt::CursorShape shownCursor = Qt::ArrowCursor;
        QTimer watch;
        // sreadpkv() blocks this thread, so the test can act on the wait window only from a timer
        // that fires while the call processes events.
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* window = waitWindow();
            // The window may exist before it is active. Returning leaves the timer running, and
            // the next tick looks again.
            if (!window || !window->isActiveWindow())
                return;
            // Stopped before any input is simulated, because that may process events and fire the
            // timer again inside its own handler.
            watch.stop();
            // Title and cursor exist only during the wait, so they are kept here and checked after
            // the call.
            title = window->windowTitle();
            shownCursor = cursor();
            // Input for the other window is tried in two ways: A enters through its window handle,
            // as from the platform, and B is posted straight to the widget. Neither may show up in
            // its text.
            QTest::keyClick(other.windowHandle(), Qt::Key_A);  // a key for another window
            QCoreApplication::postEvent(&other,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_B, {}, "b"));
            if (byKey) {
                QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
            } else {
                auto* cancel = window->findChild<QPushButton*>(QStringLiteral("cmdCancel"));
                // The click goes to the window, so the button's centre is mapped to window
                // coordinates. An 80x24 button at (100, 60) has its centre at (39, 11) and is
                // clicked at (139, 71).
                QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                                  cancel->mapTo(window, cancel->rect().center()));
            }
        });
        watch.start(20);
        EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QString()) << byKey;
        EXPECT_EQ(title, QStringLiteral("Waiting for the host…")) << byKey;
        EXPECT_EQ(shownCursor, Qt::BusyCursor) << byKey;
        EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << byKey;
        // A key that was still queued for the other window would be delivered now and appear in
        // its text below.
        QCoreApplication::processEvents();
        EXPECT_EQ(waitWindow(), nullptr) << byKey;
        EXPECT_EQ(other.text(), QString()) << byKey;

        // The host's late answer is not taken for the next call's.
        resume();
        // The two questions have different answers on purpose. If the late "Yes" of the cancelled
        // call were taken for this one, this check would still pass, but the next call would then
        // receive this call's "Yes" instead of "No".
        EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
        EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:hassysop")), QStringLiteral("No"));
        // Cancelling ends the call, not the session.
        EXPECT_EQ(library().Connected(), hostcli::kTrue);
    }
}

// Keys that arrive while a call waits long enough to show the wait cursor are
// dropped; keys typed ahead of a prompt answer are still delivered.
TEST_F(HostcliStalledHost, KeysTypedDuringAVisibleWaitAreDropped)
{
    QLineEdit other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // The key is already queued when the call starts. The host answers promptly, so the key must
    // survive the call and arrive with the next processEvents().
    QCoreApplication::postEvent(&other, new QKeyEvent(QEvent::KeyPress, Qt::Key_Y, {}, "y"));
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
    QCoreApplication::processEvents();
    EXPECT_EQ(other.text(), QStringLiteral("y"));

    // Seen on the UI thread when the call lets the queued input through to be dropped.
    struct CursorProbe : QObject {
        // If the probe event were handled only after the call, the override cursor would be gone
        // and this would stay an arrow, failing the check below.
        Qt::CursorShape seen = Qt::ArrowCursor;
        bool event(QEvent* event) override
        {
            if (event->type() != QEvent::User)
                return QObject::event(event);
            seen = cursor();
            return true;
        }
    } probe;
    stall();
    // The UI thread is blocked in the call, so a second thread has to post the input and wake the
    // host; postEvent() may be called from any thread. The key goes out 400 ms after the cursor is
    // due, and the host resumes 300 ms later, at kCursorAfterMs + 700.
    std::thread typist([&] {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(hostcli::HostWait::kCursorAfterMs + 400));
        QCoreApplication::postEvent(&other, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, {}, "x"));
        QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        resume();
    });
    const QString reply = library().sreadpkv(QStringLiteral("sau:iseditor"));
    // The thread uses other and probe by reference, and destroying a joinable std::thread
    // terminates the program, so it is joined before any check.
    typist.join();
    EXPECT_EQ(reply, QStringLiteral("Yes"));
    QCoreApplication::processEvents();
    EXPECT_EQ(probe.seen, Qt::WaitCursor);
    // The text is still the "y" from the first part; "yx" would mean that the second key was
    // delivered.
    EXPECT_EQ(other.text(), QStringLiteral("y"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Over TCP the library signs in through its own dialog; tests fill it in.
class HostcliTcp : public HostcliHostTest {
protected:
    // Replaces the base SetUp without calling it, so no test starts signed in. The host starts
    // before the profile is written because its port is known only then.
    void SetUp() override
    {
        host_.addUser("editor", true, false, "staff");
        host_.setPassword("editor", "correct horse");
        host_.start(listenAddress());
        host_.writeProfile("editor", true);
    }

    // Port 0 lets the system pick a free port, which port() reads back.
    virtual std::string listenAddress() const { return "127.0.0.1:0"; }

    static void writeTcpProfile(const QString& hostPort, const std::string& fingerprint)
    {
        QFile profile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/hostcli/profiles.ini");
        // Truncating replaces the profile that SetUp wrote, including its fingerprint. An empty
        // fingerprint leaves that key out altogether.
        ASSERT_TRUE(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
        profile.write("[default]\nhost=" + hostPort.toUtf8() + "\naccount=editor\n");
        if (!fingerprint.empty())
            profile.write("fingerprint=" + QByteArray::fromStdString(fingerprint) + "\n");
    }

    QString port() const
    {
        return QString::fromStdString(host_.tcpAddress()).section(QLatin1Char(':'), -1);
    }

    // Answers each sign-in dialog with the next password; counts the dialogs.
    void answerSignIns(QStringList passwords)
    {
        // Owned by source_, so the polling ends with the fixture. The lambda holds its own copy of
        // the passwords, since it runs after this function has returned.
        auto* timer = new QTimer(&source_);
        QObject::connect(timer, &QTimer::timeout, [this, passwords]() mutable {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != QStringLiteral("hostcliLogin"))
                return;
            // The counter and both lists grow together, so entry 0 describes the first dialog and
            // entry 1 the second.
            ++signIns_;
            problems_ << dialog->findChild<QLabel*>(QStringLiteral("lblProblem"))->text();
            security_ << dialog->findChild<QLabel*>(QStringLiteral("lblSecurity"))->text();
            // With no password left the dialog is cancelled; otherwise it would stay open and
            // block Connect.
            if (passwords.isEmpty()) {
                dialog->findChild<QPushButton*>(QStringLiteral("cmdCancel"))->click();
                return;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("txtPassword"))
                ->setText(passwords.takeFirst());
            dialog->findChild<QPushButton*>(QStringLiteral("cmdSignIn"))->click();
        });
        timer->start(20);
    }

    int signIns_ = 0;
    QStringList problems_;
    QStringList security_;
};

TEST_F(HostcliTcp, PinnedCertificateAndPasswordSignIn)
{
    // The wrong password makes the dialog come up a second time. Only then does it have a problem
    // to show, which the checks on entries 0 and 1 rely on.
    answerSignIns({QStringLiteral("wrong"), QStringLiteral("correct horse")});
    ASSERT_EQ(library().regapp(QStringLiteral("QLPST"), source_.identity()), hostcli::kTrue);
    ASSERT_EQ(library().Connected(), hostcli::kTrue);
    EXPECT_EQ(signIns_, 2);
    EXPECT_TRUE(problems_.at(0).isEmpty());
    EXPECT_FALSE(problems_.at(1).isEmpty());
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
}

TEST_F(HostcliTcp, CancelledSignInLeavesTheProgramUnconnected)
{
    // With an empty list the first dialog is cancelled; the count of one shows that it does not
    // come back.
    answerSignIns({});
    EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kFalse);
    EXPECT_EQ(signIns_, 1);
}

TEST_F(HostcliTcp, AnotherCertificateIsRefusedBeforeAnyPasswordIsAsked)
{
    QFile profile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/hostcli/profiles.ini");
    ASSERT_TRUE(profile.open(QIODevice::ReadOnly));
    QByteArray text = profile.readAll();
    profile.close();
    // "sha256:" has 7 characters, so this is the position of the first digit.
    const qsizetype at = text.indexOf("sha256:") + 7;
    // Changes one digit and keeps the fingerprint well formed: "3f..." becomes "0f...", and
    // "0f..." becomes "1f...".
    text[at] = text[at] == '0' ? '1' : '0';
    ASSERT_TRUE(profile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    profile.write(text);
    profile.close();

    // This password is the right one, so a dialog would be answered and counted. The zero below
    // therefore means that none appeared.
    answerSignIns({QStringLiteral("correct horse")});
    // The library's own box tells the user of a windowed program, too.
    QStringList warnings;
    auto* closer = new QTimer(&source_);
    QObject::connect(closer, &QTimer::timeout, [&warnings] {
        // The box is modal and would hold up Connect until it is closed. The cast gives null both
        // for no window and for one of another class.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box->objectName() != QStringLiteral("hostcliCertificateMismatch"))
            return;
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        warnings << box->text() + QLatin1Char(' ') + box->informativeText();
        box->button(QMessageBox::Ok)->click();
    });
    closer->start(20);
    testing::internal::CaptureStderr();
    EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kFalse);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(signIns_, 0);
    EXPECT_NE(said.find("fingerprint"), std::string::npos) << said;
    EXPECT_EQ(said.find("correct horse"), std::string::npos);
    // Has to be fatal, since front() on an empty list is undefined.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("does not match the fingerprint")))
        << warnings.front().toStdString();
    EXPECT_TRUE(warnings.front().contains(hostcli::profilesFilePath()))
        << warnings.front().toStdString();
}

TEST_F(HostcliTcp, PlainTcpToThisMachineSignsIn)
{
    // Without a fingerprint the connection is not encrypted, which is accepted here because the
    // address is loopback.
    writeTcpProfile(QStringLiteral("127.0.0.1:") + port(), {});
    answerSignIns({QStringLiteral("correct horse")});
    EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kTrue);
    ASSERT_EQ(signIns_, 1);
    EXPECT_TRUE(security_.at(0).contains(QStringLiteral("without encryption")));
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
}

// A host on every address, reached through this machine's network address.
class HostcliTcpNetwork : public HostcliTcp {
protected:
    std::string listenAddress() const override { return "0.0.0.0:0"; }

    static QString networkAddress()
    {
        // Takes the first IPv4 address that is not loopback, as the host listens on IPv4 only. An
        // empty result makes the test skip.
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                return address.toString();
        }
        return QString();
    }
};

TEST_F(HostcliTcpNetwork, NeedsTlsAwayFromLoopback)
{
    const QString address = networkAddress();
    if (address.isEmpty())
        GTEST_SKIP() << "this machine has no network address";
    // One password is enough for both attempts: the first is refused before a dialog opens, so the
    // password is still there for the second.
    answerSignIns({QStringLiteral("correct horse")});

    writeTcpProfile(address + QLatin1Char(':') + port(), {});
    testing::internal::CaptureStderr();
    EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kFalse);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("loopback"), std::string::npos) << said;
    EXPECT_EQ(signIns_, 0);

    // Same address and port as before; only the fingerprint is added, so it alone makes the
    // difference.
    writeTcpProfile(address + QLatin1Char(':') + port(), host_.fingerprint());
    EXPECT_EQ(library().Connect(QStringLiteral("default")), hostcli::kTrue);
    ASSERT_EQ(signIns_, 1);
    // The notice for plain TCP says "without encryption", which does not contain "encrypted", so
    // this text tells the two apart.
    EXPECT_TRUE(security_.at(0).contains(QStringLiteral("encrypted")));
    EXPECT_EQ(library().sreadpkv(QStringLiteral("sau:iseditor")), QStringLiteral("Yes"));
}

}  // namespace
}  // namespace hostcli_test
