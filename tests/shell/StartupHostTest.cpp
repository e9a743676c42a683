// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up, the role menus and the end of the program against the real library
// and a real host on a temporary directory.
#include "shell/MdiMain.h"
#include "state/ProgramState.h"

#include "dialogs/qlmsgbx.h"
#include "hostlink/Catalogue.h"
#include "platform/hostcli/CallBack.h"
#include "platform/hostcli/HostLibrary.h"
#include "tests/support/HostProcess.h"
#include "tests/support/MessageBoxWatcher.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

// No host is built and no profile written here, so the test needs a configuration directory that
// holds no usable profile. load() must give up by return value alone.
TEST(StartUpOnHost, WithoutAProfileTheProgramEndsSilently)
{
    // Made before load() because a box opened there blocks in its own modal loop. The watcher
    // records and answers it, so a stray box fails the check below instead of hanging the test.
    MessageBoxWatcher boxes;
    MdiMain window;
    EXPECT_EQ(window.load(), MdiMain::StartUp::Unregistered);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST(StartUpOnHost, HostDownShowsTheConnectionMessage)
{
    HostProcess host;
    host.addUser("editor", true);
    host.writeProfile("editor");  // the host is not serving
    MessageBoxWatcher boxes;
    MdiMain window;
    EXPECT_EQ(window.load(), MdiMain::StartUp::NotConnected);
    // ASSERT rather than EXPECT, since the lines below index the first box.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Cannot run Quillpost(v2.00D) on deck!");
    EXPECT_EQ(boxes.shown()[0].title, "The Quillpost");
    EXPECT_EQ(boxes.shown()[0].icon, 1);
}

class RoleOnHost : public ::testing::TestWithParam<const char*> { };

// The editor and sysop accounts both get the editor flag, so just the reader loses the Edit menu.
// The sysop flag is a separate question, which one account of the three has.
TEST_P(RoleOnHost, EditMenuAndSysopReplyFollowTheAccount)
{
    HostProcess host;
    host.addUser("editor", true);
    host.addUser("sysop", true, true);
    host.addUser("reader");
    host.start();
    const std::string account = GetParam();
    host.writeProfile(account);

    // Declared after the host, so the window is destroyed first, while the host still serves it.
    MdiMain window;
    ASSERT_EQ(window.load(), MdiMain::StartUp::Running);
    EXPECT_EQ(window.editMenu()->menuAction()->isVisible(), account != "reader");
    // Comparing two truth values checks both directions: sysop must get exactly "Sysop", and the
    // other two must not.
    EXPECT_EQ(HasSysopReply == "Sysop", account == "sysop");
}

INSTANTIATE_TEST_SUITE_P(Accounts, RoleOnHost, ::testing::Values("editor", "sysop", "reader"));

TEST(StartUpOnHost, ArticleListReachesTheBrowserWithoutRefusedArticles)
{
    HostProcess host;
    // Naming a class here also puts "Staff" on the host's class list, which the restricted article
    // below relies on.
    host.addUser("editor", true, false, "Staff");
    host.addUser("reader");
    host.start();
    protocol::ArticleRecord record = newArticleRecord({});
    record.Permanent = protocol::kTrue;
    for (const char* topic : {"First", "Second"}) {
        record.Topic = topic;
        host.addArticle("editor", record, {}, "text");
    }
    record.Topic = "Staff only";
    // The reader account has no class, so this third article has to be missing from its list:
    // three are stored, two arrive.
    record.ClassOrKey = "Staff";
    host.addArticle("editor", record, {}, "text");
    host.writeProfile("reader");

    MdiMain window;
    std::vector<protocol::ArticleListEntry> received;
    bool ended = false;
    // Both slots are connected before the list is requested, so no entry or end signal can slip
    // by.
    QObject::connect(&window, &MdiMain::articleListEntryReceived,
                     [&](const protocol::ArticleListEntry& entry) { received.push_back(entry); });
    QObject::connect(&window, &MdiMain::articleListEnded, [&] { ended = true; });
    ASSERT_EQ(window.load(), MdiMain::StartUp::Running);
    hostlink::startArticleList(window.callBack()->identity());
    // The entries are delivered while this wait runs the event loop. The end signal, not a count,
    // finishes it, so a surplus entry would still be seen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 20000));

    ASSERT_EQ(received.size(), 2u);
    // trimmed() leaves padding around the topic out of the comparison.
    EXPECT_EQ(received[0].Topic.trimmed(), "First");
    EXPECT_EQ(received[1].Topic.trimmed(), "Second");
    EXPECT_NE(received[0].IsNew, 0);
}

// The host killed (the connection drops) or shut down (it ends the session).
class HostGoneOnHost : public ::testing::TestWithParam<bool> { };

TEST_P(HostGoneOnHost, EndsTheProgram)
{
    // True ends the host with SIGKILL, false with SIGTERM. Both helpers reap the process before
    // they return, so the wait below starts with the host already gone.
    const bool killed = GetParam();
    HostProcess host;
    host.addUser("reader");
    host.start();
    host.writeProfile("reader");
    MdiMain window;
    bool unloaded = false;
    // A flag set from the signal, because the program's end arrives through the event loop some
    // time after the host has gone.
    QObject::connect(&window, &MdiMain::unloaded, [&] { unloaded = true; });
    ASSERT_EQ(window.load(), MdiMain::StartUp::Running);
    window.show();
    ASSERT_NE(window.articleBrowser(), nullptr);

    if (killed)
        host.kill();
    else
        host.stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return unloaded; }, 30000));
    EXPECT_FALSE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(KilledOrStopped, HostGoneOnHost, ::testing::Bool());

// A host event's handler runs to its end first: the session's end, arriving while
// the message box of the event before it is open, ends the program only once the
// box has been answered, not under it.
TEST(HostEventsOnHost, TheSessionsEndWaitsForTheOpenMessageBox)
{
    HostProcess host;
    host.addUser("editor", true);
    host.start();
    host.writeProfile("editor");
    MdiMain window;
    bool unloaded = false;
    QObject::connect(&window, &MdiMain::unloaded, [&] { unloaded = true; });
    ASSERT_EQ(window.load(), MdiMain::StartUp::Running);
    window.show();

    QString boxText;
    bool frameStayedUnderTheBox = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = dynamic_cast<qlmsgbx*>(QApplication::activeModalWidget());
        if (!box || !boxText.isEmpty())
            return;
        boxText = box->msgtext()->lines().join(QLatin1Char('\n'));
        host.stop();
        // The library has read the session's end once its connection is gone.
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return hostcli::hostLibrary().Connected() != hostcli::kTrue; }, 30000));
        QTest::qWait(50);
        frameStayedUnderTheBox = !unloaded && window.isVisible();
        box->button(msgbox::OK)->click();
    });
    watch.start();
    // An attachment that is not there: the upload's outcome opens a message box.
    hostcli::hostLibrary().WrtDpk(QStringLiteral("sauf:articleul 1"), -1,
                                  QStringLiteral("C:\\NOSUCH.TXT"), window.callBack()->identity());
    EXPECT_TRUE(QTest::qWaitFor([&] { return unloaded; }, 30000));
    EXPECT_EQ(boxText, "File attachment not found!");
    EXPECT_TRUE(frameStayedUnderTheBox);
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
