// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and closing, step by step, with the calls the scripted library logs.
#include "shell/MdiMain.h"
#include "state/ProgramState.h"

#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/CallBack.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ScriptedHostLibrary.h"

#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Runs a real MdiMain through load() and close() against a ScriptedHostLibrary, which gives the
// replies a test sets and logs the calls it receives. Each test sets the host up before it creates
// the window, then compares the log, the commands and the window's state with what that start-up
// outcome calls for. This helper reduces the log to function names in call order, so one
// comparison pins the whole sequence; arguments are checked separately by index.
QStringList functions(const testsupport::ScriptedHostLibrary& host)
{
    QStringList names;
    for (const auto& call : host.calls())
        names << call.function;
    return names;
}

TEST(StartUpSteps, RegistersThenAsksTheRoleThenPlacesTheFrameAndOpensTheBrowser)
{
    testsupport::ScriptedHostLibrary host;
    host.setReply("sau:iseditor", "Yes");
    host.setReply("sau:hassysop", "Sysop");
    MdiMain window;
    ASSERT_EQ(window.load(), MdiMain::StartUp::Running);

    // The positions matter below: regapp is entry 1 and rgtdpk is entry 7. The six commands belong
    // to entries 3 to 8, because homedir, regapp and Connected send none.
    EXPECT_EQ(functions(host),
              QStringList({"homedir", "regapp", "Connected", "sreadpkv", "sreadpkv", "sreadpk",
                           "sreadpk", "rgtdpk", "sreadpkv"}));
    EXPECT_EQ(host.calls()[1].command, "QLPST");
    EXPECT_EQ(host.calls()[1].source, window.callBack()->identity());
    EXPECT_EQ(host.commands(),
              QStringList({"sau:iseditor", "sau:hassysop", "saul:HOSTCLI.R;Main",
                           "saul:HOSTCLI.R;Browser", "sau:article 000000000", "sau:anyarticle"}));
    const auto& read = host.calls()[7];
    EXPECT_EQ(read.text, "article");
    EXPECT_EQ(read.length, 999);
    EXPECT_EQ(read.source, window.callBack()->identity());
    EXPECT_EQ(dosfs::currentDrive(), QChar('C'));
    EXPECT_EQ(dosfs::currentDirectory(), "C:\\HOSTCLI\\QLPST");
    EXPECT_TRUE(window.editMenu()->menuAction()->isVisible());
    EXPECT_EQ(HasSysopReply, "Sysop");
}

TEST(StartUpSteps, AnyRoleReplyButYesHidesTheEditMenu)
{
    // The match is exact: another case ("yes"), a trailing space ("Yes ") and an empty reply all
    // count as no.
    for (const QString reply : {"No", "", "yes", "Yes "}) {
        testsupport::ScriptedHostLibrary host;
        host.setReply("sau:iseditor", reply);
        MdiMain window;
        ASSERT_EQ(window.load(), MdiMain::StartUp::Running);
        EXPECT_FALSE(window.editMenu()->menuAction()->isVisible()) << reply.toStdString();
    }
}

TEST(StartUpSteps, FailedRegistrationEndsSilently)
{
    // Without a home directory load() gives up before regapp, so 0 calls are expected; with one,
    // regapp is tried once and refuses. Neither round got registered, so unrapp must not follow.
    for (const bool noHome : {true, false}) {
        testsupport::ScriptedHostLibrary host;
        if (noHome)
            host.home.clear();
        else
            host.registerResult = hostcli::kFalse;
        MessageBoxWatcher boxes;
        MdiMain window;
        EXPECT_EQ(window.load(), MdiMain::StartUp::Unregistered);
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_TRUE(host.commands().isEmpty());
        EXPECT_EQ(host.callCount("regapp"), noHome ? 0 : 1);
        EXPECT_EQ(host.callCount("unrapp"), 0);
    }
}

TEST(StartUpSteps, NoConnectionShowsTheMessageAndCloses)
{
    testsupport::ScriptedHostLibrary host;
    host.connected = hostcli::kFalse;
    MessageBoxWatcher boxes;
    MdiMain window;
    int unloaded = 0;
    // Connected before load(), because the signal is emitted while load() is still running.
    QObject::connect(&window, &MdiMain::unloaded, [&] { ++unloaded; });
    EXPECT_EQ(window.load(), MdiMain::StartUp::NotConnected);

    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "Cannot run Quillpost(v2.00D) on deck!");
    EXPECT_EQ(boxes.shown()[0].title, "The Quillpost");
    EXPECT_EQ(boxes.shown()[0].icon, 1);  // stop
    EXPECT_EQ(unloaded, 1);
    // Registration had already succeeded here, so it has to be undone, unlike after a failed
    // regapp.
    EXPECT_EQ(host.callCount("unrapp"), 1);
    EXPECT_TRUE(host.commands().isEmpty());  // no role questions
}

TEST(StartUpSteps, ClosingUnregistersOnce)
{
    testsupport::ScriptedHostLibrary host;
    MdiMain window;
    ASSERT_EQ(window.load(), MdiMain::StartUp::Running);
    int unloaded = 0;
    QObject::connect(&window, &MdiMain::unloaded, [&] { ++unloaded; });
    window.show();
    EXPECT_TRUE(window.close());
    // A second close of a closed window must neither emit unloaded nor unregister again.
    window.close();
    EXPECT_EQ(unloaded, 1);
    EXPECT_EQ(host.callCount("unrapp"), 1);
    // Nothing may call the library once the program is unregistered.
    EXPECT_EQ(functions(host).last(), "unrapp");
}

}  // namespace
