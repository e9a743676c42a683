// SPDX-License-Identifier: GPL-3.0-or-later
// The frame window's host event handler, fed with exact events by the scripted
// library (the real host cannot raise upload outcomes or refusals on demand).
#include "shell/MdiMain.h"

#include "platform/hostcli/CallBack.h"
#include "protocol/Records.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ScriptedHostLibrary.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Feeds host events one at a time to a loaded frame window and checks what comes out: message
// boxes, signals or calls back to the host library. The fixture loads the window against a
// scripted library, records its signals and clears the call log, so each test sees only what its
// own events cause. Events go through raise() with a status text, a request name, data and a
// reply. This helper supplies the data by encoding an article list entry into the bytes a host
// would send.
QByteArray bytesOf(const protocol::ArticleListEntry& entry)
{
    const auto encoded = protocol::encode(entry);
    return QByteArray(reinterpret_cast<const char*>(encoded.data()),
                      static_cast<qsizetype>(encoded.size()));
}

class MainHostEvent : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Events are raised only on a window that is running; a failure here skips the test body.
        ASSERT_EQ(window_.load(), MdiMain::StartUp::Running);
        QObject::connect(
            &window_, &MdiMain::articleListEntryReceived,
            [this](const protocol::ArticleListEntry& entry) { received_.push_back(entry); });
        QObject::connect(&window_, &MdiMain::articleListEnded, [this] { ++ended_; });
        QObject::connect(&window_, &MdiMain::unloaded, [this] { ++unloaded_; });
        // Start-up calls the library too, and the shutdown test counts calls exactly.
        host_.clearLog();
    }

    void raise(const QString& status,
               const testsupport::ScriptedHostLibrary::EventDetails& details = {})
    {
        ASSERT_TRUE(host_.raiseEvent(*window_.callBack(), status, details));
    }

    // Declared before the window, so the scripted library is there when the window is built and
    // still there when it is destroyed.
    testsupport::ScriptedHostLibrary host_;
    MdiMain window_;
    std::vector<protocol::ArticleListEntry> received_;
    int ended_ = 0;
    int unloaded_ = 0;
};

// The request name decides whether an event concerns an attachment, and the status and reply
// decide the message. "Write ok" alone is no success: with the reply "Disk quota exceeded" it
// still gives an error.
TEST_F(MainHostEvent, ReportsOnlyTheOutcomesOfAttachmentUploads)
{
    const struct {
        QString status;
        QString requestName;
        QString reply;
        QString title;  // empty: no message
        QString text;
    } cases[] = {
        {"Write ok", "sauf:articleul 12", "Upload successful", "", ""},
        {"Write ok", "sauf:articleul 12", "Disk quota exceeded", "Attach File",
         "Error in file attachment upload!"},
        {"Write denied", "sauf:articleul 12", "", "Attach File", "Error in file upload!"},
        {"Write denied (file not found)", "sauf:articleul 3", "", "Attach File",
         "File attachment not found!"},
        {"Write denied (I/O error)", "sauf:articleul 3", "", "Attach File",
         "I/O error in file upload!"},
        {"Request aborted", "sauf:articleul 3", "", "Attach File",
         "File attachment upload aborted!"},
        {"Write may be incomplete", "sauf:articleul 3", "", "File Attachment Incomplete",
         "File attachment not finished uploading! Article aborted!"},
        {"Write denied", "sauf:articlertf 12", "", "", ""},  // another request's outcome
        {"Write ok", "sau:article 000000000", "Nope", "", ""},
        {"Something unheard of", "sauf:articleul 12", "", "", ""},  // unknown texts are ignored
    };
    for (const auto& c : cases) {
        // A new watcher for each case keeps boxes of earlier cases out of the count.
        MessageBoxWatcher boxes;
        raise(c.status, {c.requestName, {}, c.reply});
        SCOPED_TRACE(c.status.toStdString() + " / " + c.requestName.toStdString());
        if (c.title.isEmpty()) {
            EXPECT_TRUE(boxes.shown().empty());
            continue;
        }
        // Stops here if there is no box, because the lines below read the first one.
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].title, c.title);
        EXPECT_EQ(boxes.shown()[0].text, c.text);
        EXPECT_EQ(boxes.shown()[0].icon, 3);  // exclamation
    }
    // None of these outcomes, not even an aborted upload, may end the program.
    EXPECT_EQ(unloaded_, 0);
}

TEST_F(MainHostEvent, SessionShutdownReleasesAndEndsTheProgram)
{
    raise("Session shutdown");
    EXPECT_EQ(unloaded_, 1);
    // Released first; the windows still save their placements; unregistered last.
    ASSERT_EQ(host_.calls().size(), 4u);
    EXPECT_EQ(host_.calls()[0].function, "FreeUp");
    // With FreeUp first and unrapp fourth, these two commands are the calls between them, the
    // browser's before the main window's.
    EXPECT_EQ(host_.commands(), QStringList({"saul:HOSTCLI.R;Browser", "saul:HOSTCLI.R;Main"}));
    EXPECT_EQ(host_.calls()[3].function, "unrapp");
}

TEST_F(MainHostEvent, ConnectionDownEndsTheProgramOnlyWithoutAnOpenEditor)
{
    auto editor = std::make_unique<QWidget>();
    // The object name alone makes this plain widget count as an open editor.
    editor->setObjectName("frmEditArticle");
    raise("Connection down");
    EXPECT_EQ(unloaded_, 0);
    EXPECT_EQ(host_.callCount("FreeUp"), 0);

    // Deleting the editor is the only change, so the same event now has to end the program.
    editor.reset();
    raise("Connection down");
    EXPECT_EQ(unloaded_, 1);
    EXPECT_EQ(host_.callCount("FreeUp"), 1);
}

// Four records are sent and one may arrive: the access-denied entry is dropped, and the last two
// belong to requests with other names.
TEST_F(MainHostEvent, PassesArticleListRecordsToTheBrowser)
{
    protocol::ArticleListEntry entry;
    entry.Number = 17;
    entry.Topic = "Opening hours";
    entry.IsNew = -1;
    raise("Dynapak received", {"sau:article 000000000", bytesOf(entry), {}});
    raise("Dynapak received",
          {"sau:article 000000000", bytesOf(protocol::ArticleListEntry::accessDenied()), {}});
    raise("Dynapak received",
          {"sau:dmarticle 000000000", bytesOf(entry), {}});  // the selection window's
    raise("Dynapak received", {"sauf:articleul 17", bytesOf(entry), {}});
    ASSERT_EQ(received_.size(), 1u);
    EXPECT_EQ(received_[0], entry);

    EXPECT_EQ(ended_, 0);
    // The end of the list is reported by its own event; until then the count stays at zero however
    // many records came.
    raise("No more dynapaks", {"sau:article 000000000", {}, {}});
    EXPECT_EQ(ended_, 1);
}

}  // namespace
