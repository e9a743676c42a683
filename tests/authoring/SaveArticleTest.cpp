// SPDX-License-Identifier: GPL-3.0-or-later
// Saving from the editor against a real host, with the host's trace as the record
// of what was sent and in which order: new and existing articles, their texts and
// attachments, the host's refusals, and the replies the host cannot give on demand
// through a scripted library.
#include "AuthoringSupport.h"

#include "authoring/ArticleEditor.h"
#include "authoring/ArticleProperties.h"
#include "authoring/SaveArticle.h"
#include "dialogs/qlfdlgu.h"
#include "hostlink/Catalogue.h"
#include "hostlink/CommandText.h"
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/richtext/TextControl.h"
#include "state/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ScriptedHostLibrary.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

using authoringtest::OnHost;

namespace {

using Commands = std::vector<std::string>;

// The number is appended with nothing between, so each prefix brings its own trailing blank:
// numbered("sauf:articlertf ", 12) gives "sauf:articlertf 12".
std::string numbered(const char* command, int number)
{
    return command + std::to_string(number);
}

// Answers the Overwrite A/A Text question with `overwrite` and everything else OK.
MessageBoxWatcher::Answer answeringOverwrite(int overwrite)
{
    // The answer is picked by the box's title, so it holds whatever the order or number of boxes.
    // The value is captured by copy because the returned function outlives this call.
    return [overwrite](const ShownMessage& message) {
        return message.title == "Overwrite A/A Text" ? overwrite : msgbox::OK;
    };
}

// Each test signs in, opens an editor through createArticle or modifyArticle, saves, and compares
// newCommands() with the commands it expects. The helpers set the globals CurrentArticle and
// ArticleRecord, which the saving code shares, and end by discarding the commands their own
// preparation caused. A comparison therefore starts at the save itself.
class Saving : public OnHost {
protected:
    // The editor of a new article, as Create Article opens it.
    void createArticle(const char* topic, const QString& text)
    {
        // Number 0 stands for an article the host does not have yet. Both globals are set anew
        // here, so nothing of an article from an earlier loop pass gets into this one.
        CurrentArticle = 0;
        ArticleRecord = newArticleRecord("");
        // NewArticleSendsRecordRichTextAndPlainTextInThatOrder reads this 14 back from the host,
        // so the two places change together.
        ArticleRecord.Days = 14;
        openEditor();
        editor_->setDetachItem(QString());
        editor_->textControl()->setText(text);
        editor_->properties()->txtTopic()->setText(topic);
        newCommands();
    }

    // The editor of an existing article, loaded as Modify Article loads it.
    void modifyArticle(int number)
    {
        CurrentArticle = static_cast<std::int16_t>(number);
        openEditor();
        // A failed ASSERT returns from this helper only, and the calling test goes on after it.
        // The same holds for attach and waitForUpload.
        ASSERT_TRUE(LoadArticleForModify(*editor_));
        newCommands();
    }

    // Replaces the previous editor, which is destroyed here. Pointers to its text control or
    // properties and signal spies on it are of no use afterwards, so a test opens the editor first
    // and makes its spy second.
    void openEditor()
    {
        editor_ = std::make_unique<ArticleEditor>(source_.identity());
        editor_->show();
    }

    // Attach File through the upload dialog.
    void attach(const QString& path)
    {
        // The handler has to be in place before the menu item is triggered: the dialog is modal,
        // and the trigger does not return until the dialog is closed.
        whenModal<fdlgupld>([path](fdlgupld& dialog) {
            dialog.filename()->setText(path);
            dialog.actionButton()->click();
        });
        editor_->mnuAttach()->trigger();
        // A disabled Attach item is the sign that the dialog's file was taken.
        ASSERT_FALSE(editor_->mnuAttach()->isEnabled());
    }

    // An article of `author` on the host, with a rich text, a plain text and
    // perhaps an attachment.
    int postArticle(const char* author, const char* attachment = nullptr)
    {
        // The article itself is put on the host directly, but a file needs a session of its
        // author, so with an attachment this signs in as `author`. Callers sign in with their own
        // account after this call, never before it.
        protocol::ArticleRecord record = newArticleRecord("Existing");
        int number = host_.addArticle(author, record, "{\\rtf1\\ansi Old words\\par}", "Old words");
        if (attachment) {
            const QString path = workFile(attachment, "old file");
            signIn(author);
            auto head = hostlink::readArticleHead(static_cast<std::int16_t>(number)).value();
            // The record names the file before the upload starts, in the order a save uses: first
            // the changed record, then the file. The value() above throws when the host gives no
            // record, which ends the test.
            head.AttachedFile = attachment;
            EXPECT_TRUE(hostlink::modifyArticle(head));
            hostlink::startAttachmentUpload(static_cast<std::int16_t>(number), path,
                                            source_.identity());
            waitForUpload();
        }
        return number;
    }

    // Waits for the outcome of the attachment upload on the editor's event source.
    void waitForUpload()
    {
        // The spy records only signals emitted from now on. Call this straight after the save or
        // the upload start, before anything else runs the event loop, or the outcome may go by
        // unseen and the wait runs its full 20 seconds.
        QSignalSpy outcome(&source_, &hostcli::CallBack::hostEvent);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Other host events may arrive before the outcome, so every recorded event is
                // looked at again on each poll, not just the newest one.
                for (const auto& event : outcome)
                    if (hostlink::reply::isUploadOutcome(event.at(0).toString()))
                        return true;
                return false;
            },
            20000));
        // The wait ends on an upload outcome of whatever kind; success is required only here, and
        // of the last event recorded.
        EXPECT_EQ(outcome.back().at(0).toString(), "Write ok");
    }

    // Reads as the account signed in at the moment and is empty when the host gives no record.
    // Reading goes to the host too, so tests compare newCommands() before they call this.
    std::optional<protocol::ArticleRecord> head(int number)
    {
        return hostlink::readArticleHead(static_cast<std::int16_t>(number));
    }

    std::unique_ptr<ArticleEditor> editor_;
};

TEST_F(Saving, NewArticleSendsRecordRichTextAndPlainTextInThatOrder)
{
    signIn("editor");
    // The empty pass shows that a save without text stops after the record: neither text command
    // is sent, and the stored record says it has no text.
    for (const bool withText : {false, true}) {
        SCOPED_TRACE(withText ? "with text" : "empty");
        createArticle("Opening hours", withText ? "Open from nine" : "");
        QSignalSpy created(editor_.get(), &ArticleEditor::articleCreated);
        MessageBoxWatcher boxes;
        ASSERT_TRUE(SaveCurrentArticle(*editor_));
        EXPECT_TRUE(boxes.shown().empty());
        ASSERT_EQ(created.size(), 1);
        const int n = created[0][0].toInt();
        // The signal carries the topic as the record's field holds it, padded to 40 characters:
        // the 13 of "Opening hours" and 27 blanks.
        EXPECT_EQ(created[0][1].toString(), QString("Opening hours").leftJustified(40));
        // The number in the later commands is the one the signal reported, so the texts must go to
        // the very article the first command created.
        const Commands expected = withText
            ? Commands{"sau:newarticle", numbered("sauf:articlertf ", n),
                       numbered("sau:newarticletext ", n)}
            : Commands{"sau:newarticle"};
        EXPECT_EQ(newCommands(), expected);
        EXPECT_TRUE(ArticleSaved);
        // The work file must be gone after the save, in the pass without text as well.
        EXPECT_FALSE(QFile::exists(dosfs::toNativePath(hostlink::workFileName()).value()));

        const auto stored = head(n);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->HasText, withText ? protocol::kTrue : protocol::kFalse);
        EXPECT_EQ(stored->Days, 14);
        if (withText) {
            EXPECT_EQ(hostlink::readArticleText(static_cast<std::int16_t>(n)), "Open from nine");
        }
    }
}

TEST_F(Saving, PropertiesAreCutToTheRecordsFields)
{
    signIn("sysop");
    // The host knows the 16-letter key only. The 20 letters typed below must be cut to their first
    // 16, A to P, to match it, as the 45 letters of the topic are cut to 40.
    host_.addKey("ABCDEFGHIJKLMNOP");
    createArticle("", "Body");
    ArticleProperties& dialog = *editor_->properties();
    dialog.txtTopic()->setText(QString(45, u'T'));
    dialog.optKey()->click();
    dialog.lstKeyCombo()->setEditText("ABCDEFGHIJKLMNOPQRST");
    dialog.chkShowAA()->click();
    dialog.txtDays()->setText("7");
    QSignalSpy created(editor_.get(), &ArticleEditor::articleCreated);
    ASSERT_TRUE(SaveCurrentArticle(*editor_));
    const auto stored = head(created[0][0].toInt());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Topic.trimmed(), std::string(40, 'T'));
    EXPECT_EQ(stored->ClassOrKey.trimmed(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(stored->RestrictByClass, protocol::kFalse);
    EXPECT_EQ(stored->ShowToAA, protocol::kFalse);
    EXPECT_EQ(stored->Days, 7);
}

// A topic is one line of text: control characters pasted into the box are saved
// as spaces, since the host refuses a topic that holds one.
TEST_F(Saving, ControlCharactersPastedIntoTheTopicAreSavedAsSpaces)
{
    signIn("editor");
    createArticle("", "Body");
    // The text goes through the clipboard because pasting is the path under test. The tab and the
    // line feed become the blanks between the words; the escape character at the end becomes a
    // trailing blank, which trimmed() removes together with the field's padding.
    QApplication::clipboard()->setText(QStringLiteral("Agenda\tfor\nMonday\x1b"));
    editor_->properties()->txtTopic()->paste();
    QSignalSpy created(editor_.get(), &ArticleEditor::articleCreated);
    ASSERT_TRUE(SaveCurrentArticle(*editor_));
    const auto stored = head(created[0][0].toInt());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Topic.trimmed(), "Agenda for Monday");
}

TEST_F(Saving, AFailureAfterArticleAddedLeavesTheNextSaveCreatingAnother)
{
    // The limit is written while the host is stopped, so that it is in force from the new start.
    // The same trace is handed over again, which keeps newCommands() working. With ten bytes
    // allowed, the host takes the record and then refuses the rich text.
    host_.stop();
    setSetting("max_rich_text_bytes = 10");
    host_.start({}, trace_);
    signIn("editor");
    createArticle("Too rich", "A body longer than ten bytes of RTF");
    QSignalSpy created(editor_.get(), &ArticleEditor::articleCreated);
    for (int attempt = 0; attempt < 2; ++attempt) {
        MessageBoxWatcher boxes;
        EXPECT_FALSE(SaveCurrentArticle(*editor_));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "Error saving article RTF on server!");
        EXPECT_EQ(boxes.shown()[0].title, "Save Article");
        const Commands commands = newCommands();
        // Exactly two commands: the record and the refused rich text. The plain text is not tried
        // after the failure. That the second attempt starts with sau:newarticle again shows that
        // the first one's number was not kept for it.
        ASSERT_EQ(commands.size(), 2u);
        EXPECT_EQ(commands[0], "sau:newarticle");
        EXPECT_FALSE(ArticleSaved);
    }
    // The signal stands for a finished save. It is not sent here although the host holds both
    // records, so a listener never hears of these articles.
    EXPECT_TRUE(created.isEmpty());
    signIn("sysop");
    EXPECT_TRUE(head(1));
    EXPECT_TRUE(head(2)) << "the second save made a second article";
}

TEST_F(Saving, ModifyingSendsOnlyWhatChanged)
{
    const int n = postArticle("editor");
    signIn("editor");
    // The cases run in order on one article and build on each other. The second stores "New Old
    // words" as rich text but, with No, leaves the plain text at "Old words". The third loads that
    // rich text, puts "Newer " in front and, with Yes, sends the whole as plain text: "Newer New
    // Old words".
    const struct {
        const char* typed;  // "" leaves the text alone
        int overwrite;
        Commands expected;
        const char* plainText;  // on the host afterwards
    } cases[] = {
        {"", msgbox::Yes, {"sau:articlemodify"}, "Old words"},
        {"New ", msgbox::No, {"sau:articlemodify", numbered("sauf:articlertf ", n)}, "Old words"},
        {"Newer ",
         msgbox::Yes,
         {"sau:articlemodify", numbered("sauf:articlertf ", n), numbered("sau:newarticletext ", n)},
         "Newer New Old words"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        modifyArticle(n);
        EXPECT_TRUE(editor_->textUnchanged());
        if (*c.typed) {
            // Real key events are sent to the widget that takes the focus inside the control, so
            // the text counts as changed by the user. They land at the start of the loaded text.
            editor_->textControl()->setFocus();
            QTest::keyClicks(editor_->textControl()->focusWidget(), c.typed);
        }
        // The case's index makes each topic different, "Changed 0" to "Changed 2", so a record
        // left over from the previous pass cannot satisfy the check below.
        const std::string topic = "Changed " + std::to_string(&c - cases);
        editor_->properties()->txtTopic()->setText(QString::fromStdString(topic));
        MessageBoxWatcher boxes(answeringOverwrite(c.overwrite));
        ASSERT_TRUE(SaveCurrentArticle(*editor_));
        EXPECT_EQ(newCommands(), c.expected);
        // The question comes only when the text was changed. A changed topic alone asks nothing.
        EXPECT_EQ(boxes.shown().size(), *c.typed ? 1u : 0u);
        EXPECT_EQ(head(n)->Topic.trimmed(), topic);
        EXPECT_EQ(hostlink::readArticleText(static_cast<std::int16_t>(n)), c.plainText);
        newCommands();
    }
}

TEST_F(Saving, AttachAndDetachOfANewArticle)
{
    signIn("editor");
    const QString first = workFile("FIRST.TXT", "first file");
    const QString second = workFile("SECOND.TXT", "second file");

    createArticle("Attach then detach", "Body");
    attach(first);
    editor_->mnuDetach()->trigger();
    QSignalSpy created(editor_.get(), &ArticleEditor::articleCreated);
    ASSERT_TRUE(SaveCurrentArticle(*editor_));
    int n = created[0][0].toInt();
    // Nothing about the file reaches the host: the article is new, so there is no old attachment
    // to detach, and the chosen one was dropped before the save.
    EXPECT_EQ(newCommands(),
              (Commands{"sau:newarticle", numbered("sauf:articlertf ", n),
                        numbered("sau:newarticletext ", n)}));
    EXPECT_TRUE(head(n)->AttachedFile.isBlank());

    createArticle("Detach then attach", "Body");
    // A disabled QAction ignores trigger(), so the item is enabled by hand to get a detach in
    // before the attach.
    editor_->mnuDetach()->setEnabled(true);
    editor_->mnuDetach()->trigger();
    attach(second);
    QSignalSpy again(editor_.get(), &ArticleEditor::articleCreated);
    ASSERT_TRUE(SaveCurrentArticle(*editor_));
    n = again[0][0].toInt();
    // The save returns while the upload is still going on. The trace and the record are read only
    // after its outcome, when the upload command and the file's name are there.
    waitForUpload();
    EXPECT_EQ(newCommands(),
              (Commands{"sau:newarticle", numbered("sauf:articlertf ", n),
                        numbered("sau:newarticletext ", n), numbered("sauf:articleul ", n)}));
    EXPECT_EQ(head(n)->AttachedFile.trimmed(), "SECOND.TXT");
}

TEST_F(Saving, AttachAndDetachOfAnExistingArticle)
{
    const int plain = postArticle("editor");
    const int withFile = postArticle("editor", "OLD.TXT");
    const QString other = workFile("NEW.TXT", "new file");
    signIn("editor");

    // Attach then detach: the host is told to detach, nothing is uploaded.
    modifyArticle(plain);
    attach(other);
    editor_->mnuDetach()->trigger();
    ASSERT_TRUE(SaveCurrentArticle(*editor_));
    EXPECT_EQ(newCommands(), (Commands{"sau:articlemodify", numbered("sau:detachfile ", plain)}));

    // Detach the old file then attach another: no detach, the new file uploaded.
    modifyArticle(withFile);
    // The menu text keeps the name's blank padding, 7 characters and 6 blanks. Only the mnemonic
    // mark is taken out for the comparison.
    EXPECT_EQ(editor_->mnuDetach()->text().remove(u'&'), "Detach File: OLD.TXT      ");
    editor_->mnuDetach()->trigger();
    attach(other);
    ASSERT_TRUE(SaveCurrentArticle(*editor_));
    waitForUpload();
    EXPECT_EQ(newCommands(),
              (Commands{"sau:articlemodify", numbered("sauf:articleul ", withFile)}));
    EXPECT_EQ(head(withFile)->AttachedFile.trimmed(), "NEW.TXT");
    // The record's name alone would not show that the contents were replaced. The file is fetched
    // back and must hold "new file", not the "old file" that postArticle uploaded.
    const QString fetched = dosfs::currentDirectory() + "\\FETCHED.TXT";
    ASSERT_TRUE(hostlink::downloadAttachment(static_cast<std::int16_t>(withFile), fetched));
    QFile file(dosfs::toNativePath(fetched).value());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "new file");
}

TEST_F(Saving, TheHostDecidesWhoMayChangeWhat)
{
    const int othersArticle = postArticle("editor");
    const struct {
        const char* account;
        int number;  // 0: a new article
        const char* key;  // restriction by key, or nullptr
        const char* message;
    } cases[] = {
        {"reader", 0, nullptr, "Error saving article on server!"},
        {"editor2", othersArticle, nullptr, "Error updating article on server!"},
        {"editor", 0, "Red", "Error saving article on server!"},  // a key he lacks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.account);
        signIn(c.account);
        if (c.number) {
            CurrentArticle = static_cast<std::int16_t>(c.number);
            // What a forged or stale editor would send: the record as it stands.
            ArticleRecord = newArticleRecord("Taken over");
            ArticleRecord.Number = CurrentArticle;
            openEditor();
            editor_->createPropertiesDialog();
            newCommands();
        } else {
            createArticle("Not allowed", "Body");
        }
        if (c.key) {
            editor_->properties()->optKey()->click();
            // The key is put into the list by hand, so that the refusal is the host's answer and
            // not the lack of the entry in the editor.
            editor_->properties()->lstClass()->addItem(c.key);
            editor_->properties()->lstClass()->setCurrentText(c.key);
        }
        MessageBoxWatcher boxes;
        EXPECT_FALSE(SaveCurrentArticle(*editor_));
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, c.message);
        EXPECT_EQ(boxes.shown()[0].title, "Save Article");
        EXPECT_FALSE(ArticleSaved);
    }
    signIn("editor");
    // The refused update must have left the stored record as it was, without the "Taken over"
    // topic.
    EXPECT_EQ(head(othersArticle)->Topic.trimmed(), "Existing");
}

// The article deleted by another session while the Overwrite A/A Text question
// waits: the step after the question fails with its own message, and the save
// counts as not done.
TEST_F(Saving, TheTextAndDetachStepsReportTheirFailures)
{
    // Yes leads to the plain text command, which then fails. No skips that command, so the detach
    // is the first step to meet the missing article.
    const struct {
        int overwrite;
        bool detach;
        const char* text;
        const char* title;
        const char* step;  // the command sent after the record and the rich text
    } cases[] = {
        {msgbox::Yes, false, "Error saving article text on server!", "Save Article",
         "sau:newarticletext "},
        {msgbox::No, true, "Couldn't detach file!", "Detach File", "sau:detachfile "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int n = postArticle("editor", c.detach ? "OLD.TXT" : nullptr);
        signIn("editor");
        modifyArticle(n);
        editor_->textControl()->setFocus();
        QTest::keyClicks(editor_->textControl()->focusWidget(), "Changed ");
        if (c.detach)
            editor_->mnuDetach()->trigger();
        MessageBoxWatcher boxes([&](const ShownMessage& message) {
            if (message.title == "Overwrite A/A Text") {
                // Runs while the save waits for the answer, after the record and the rich text
                // have been sent. Deleting earlier would make one of those steps fail instead,
                // with another message.
                EXPECT_EQ(host_.call("editor", numbered("sau:delarticle ", n)), "Article deleted!");
                return c.overwrite;
            }
            // The cast gives both return statements the type int, as a lambda with a deduced
            // return type needs.
            return int(msgbox::OK);
        });
        EXPECT_FALSE(SaveCurrentArticle(*editor_));
        ASSERT_EQ(boxes.shown().size(), 2u);
        EXPECT_EQ(boxes.shown()[1].text, c.text);
        EXPECT_EQ(boxes.shown()[1].title, c.title);
        EXPECT_FALSE(ArticleSaved);
        Commands sent = newCommands();
        // Takes out the steps that succeeded and the deletion made above, which the trace holds
        // too. What remains must be the failing command alone, so the save sends nothing after it.
        sent.erase(std::remove_if(sent.begin(), sent.end(),
                                  [](const std::string& command) {
                                      return command.starts_with("sau:articlemodify") ||
                                          command.starts_with("sauf:articlertf") ||
                                          command.starts_with("sau:delarticle");
                                  }),
                   sent.end());
        EXPECT_EQ(sent, Commands{numbered(c.step, n)});
    }
}

TEST_F(Saving, WithoutATopicThePropertiesOpen)
{
    signIn("editor");
    createArticle("", "Body");
    MessageBoxWatcher boxes;
    EXPECT_FALSE(SaveCurrentArticle(*editor_));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text, "You must have a topic for the article!");
    EXPECT_TRUE(editor_->properties()->isVisible());
    // The topic is checked before the first command, so a save turned down here leaves nothing
    // behind on the host.
    EXPECT_TRUE(newCommands().empty());
}

// Replies the real host never gives: numbers in characters 15 to 22, one beyond
// the 16-bit range, and a connection that cannot be made again.
TEST(SavingScripted, ArticleAddedNumberAndConnection)
{
    // "Article added " is 14 characters long, so the number starts at the 15th. 00000123 must be
    // sent on as 123, without its zeros. 00040000 is above 32767, the largest 16-bit signed
    // number, and must end in the overflow message before a text is sent.
    const struct {
        const char* added;
        hostcli::Flag connected;
        QStringList commands;  // sent after the record
        const char* message;
    } cases[] = {
        {"Article added 00000123",
         hostcli::kTrue,
         {"sauf:articlertf 123", "sau:newarticletext 123"},
         nullptr},
        {"Article added 00040000",
         hostcli::kTrue,
         {},
         "Unexpected error saving article! 6 - Overflow"},
        {"Article added 1", hostcli::kFalse, {}, "Unabled to connect to server!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        testsupport::ScriptedHostLibrary library;
        library.connected = c.connected;
        library.connectResult = c.connected;
        // Replies are set for the full command text, number included, so a number read wrongly
        // would not meet the replies set for 123.
        library.setReply("sau:newarticle", c.added);
        library.setReply("sauf:articlertf 123", "Upload successful");
        library.setReply("sau:newarticletext 123", "Text received");
        ArticleRecord = newArticleRecord("");
        QWidget frame;
        // The frame owns the editor through Qt's parent link and deletes it at the end of the
        // pass. As the frame is declared after the library, the editor is gone before the library
        // is.
        auto* editor = new ArticleEditor(0, &frame);
        editor->textControl()->setText("Body");
        editor->properties()->txtTopic()->setText("Numbers");
        library.clearLog();
        MessageBoxWatcher boxes;
        EXPECT_EQ(SaveCurrentArticle(*editor), c.message == nullptr);
        QStringList sent = library.commands();
        // The record command is taken off only when it is there, so that the case without a
        // connection, which may send nothing at all, can share the comparison.
        if (!sent.isEmpty() && sent.front() == "sau:newarticle")
            sent.removeFirst();
        EXPECT_EQ(sent, c.commands);
        if (c.message) {
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].text, c.message);
        }
    }
}

}  // namespace
