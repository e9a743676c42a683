// SPDX-License-Identifier: GPL-3.0-or-later
// The draft of the article being written, against a real host: it outlives a
// program killed in the middle of the work and comes back whole, a draft of a
// modified article is saved onto that article, a state folder that cannot be
// written costs one message and no editing, and a save or a No gives it up.
#include "AuthoringSupport.h"

#include "authoring/ArticleDraft.h"
#include "authoring/ArticleEditor.h"
#include "authoring/ArticleProperties.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/richtext/TextControl.h"
#include "platform/richtext/rtf/RtfReader.h"
#include "reading/ArticleBrowser.h"
#include "state/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <cstdlib>

#include <sys/stat.h>

using authoringtest::OnHost;

namespace {

using Commands = std::vector<std::string>;

const QString kRestoreTitle = QStringLiteral("Restore Article");

QString draftText(const ArticleDraft& draft)
{
    QTextDocument document;
    richtext::readRtf(QByteArrayView(draft.rtf), document);
    return document.toPlainText();
}

bool draftThere()
{
    return QFile::exists(ArticleDraftStore().filePath());
}

QAction* item(const QObject& window, const char* name)
{
    auto* action = window.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
}

// Answers the restore question with `restore`, the A/A question with Yes, and
// everything else with OK, and counts the restore questions.
class Answers {
public:
    explicit Answers(int restore)
        : boxes_([restore](const ShownMessage& message) {
              if (message.title == kRestoreTitle)
                  return restore;
              return message.title == "Overwrite A/A Text" ? int(msgbox::Yes) : int(msgbox::OK);
          })
    {
    }
    std::vector<ShownMessage> restoreQuestions() const
    {
        std::vector<ShownMessage> asked;
        for (const auto& message : boxes_.shown())
            if (message.title == kRestoreTitle)
                asked.push_back(message);
        return asked;
    }
    const std::vector<ShownMessage>& shown() const { return boxes_.shown(); }

private:
    MessageBoxWatcher boxes_;
};

class Drafts : public OnHost {
protected:
    ArticleEditor& editor()
    {
        ArticleEditor* open = frame_->articleEditor();
        EXPECT_NE(open, nullptr);
        return *open;
    }

    // The program stops without its closing steps: the editor's draft stays as
    // it was last written.
    void programStops()
    {
        ArticleSaved = true;
        frame_->close();
        frame_.reset();
        hostcli::hostLibrary().unrapp();
    }

    // Typed where the text takes its keys, as a user types.
    void type(const char* words) { QTest::keyClicks(editor().textControl()->focusProxy(), words); }

    bool editorClosed()
    {
        return QTest::qWaitFor([&] { return frame_->articleEditor() == nullptr; }, 10000);
    }
};

TEST_F(Drafts, ADraftOutlivesAKilledProgramAndComesBackWhole)
{
    const QString attachment = workFile(QStringLiteral("NOTES.TXT"), "the notes");
    const QString text = QStringLiteral("Half a thought about the spring meeting");
    const QString topic = QStringLiteral("Spring meeting");
    host_.writeProfile("editor");

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(QUILLPOST_DRAFT_TYPIST), {text, topic, attachment});
    ASSERT_TRUE(program.waitForStarted(30000));
    QByteArray said;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += program.readAllStandardOutput();
            return said.contains("typed") || program.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_TRUE(said.contains("typed")) << "the program wrote the article";
    // Written once the typing pauses, by the program itself.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto draft = ArticleDraftStore().read();
            return draft && draftText(*draft) == text;
        },
        60000));
    program.kill();  // SIGKILL: no closing steps, no close question
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(ArticleDraftStore().filePath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the draft is its owner's alone";

    Answers answers(msgbox::Yes);
    startProgram("editor");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleEditor() != nullptr; }, 10000));
    ASSERT_EQ(answers.restoreQuestions().size(), 1u);
    const QString question = QString(answers.restoreQuestions()[0].text).replace(u'\n', u' ');
    EXPECT_TRUE(question.startsWith("Restore the article you were writing on ") &&
                question.contains(" at ") && question.endsWith("?"))
        << question.toStdString();
    EXPECT_EQ(answers.restoreQuestions()[0].icon, 2);

    ArticleEditor& restored = editor();
    EXPECT_EQ(restored.textControl()->text(), text);
    EXPECT_EQ(restored.properties()->topic(), topic);
    EXPECT_EQ(AttachmentPath, attachment);
    EXPECT_EQ(restored.mnuDetach()->text(), "&Detach File: NOTES.TXT");
    EXPECT_FALSE(restored.mnuAttach()->isEnabled());
    EXPECT_FALSE(ArticleSaved) << "a restored article is not saved yet";

    // The save stores it as a new article, with its file, and the draft goes.
    newCommands();
    item(restored, "mnuSave")->trigger();
    ASSERT_TRUE(editorClosed());
    EXPECT_EQ(newCommands(),
              (Commands{"sau:newarticle", "sauf:articlertf 1", "sau:newarticletext 1",
                        "sauf:articleul 1", "saul:HOSTCLI.R;Edit"}));
    EXPECT_FALSE(draftThere());
    EXPECT_EQ(browserLines().size(), 1);
    EXPECT_TRUE(browserLines()[0].contains(topic));
}

TEST_F(Drafts, ADraftOfAModifiedArticleIsSavedOntoThatArticleAndNoOther)
{
    protocol::ArticleRecord record = newArticleRecord("First");
    record.Permanent = protocol::kTrue;
    const int first =
        host_.addArticle("editor", record, "{\\rtf1\\ansi First words\\par}", "First words");
    record.Topic = "Second";
    const int second =
        host_.addArticle("editor", record, "{\\rtf1\\ansi Second words\\par}", "Second words");
    startProgram("editor");
    frame_->articleBrowser()->lstArticles()->setCurrentRow(1);
    item(*frame_, "mnuEditArticle")->trigger();
    QTest::keyClick(editor().textControl()->focusProxy(), Qt::Key_End, Qt::ControlModifier);
    type(" and more");
    editor().keepDraft();
    programStops();
    ASSERT_TRUE(draftThere());

    Answers answers(msgbox::Yes);
    startProgram("editor");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleEditor() != nullptr; }, 10000));
    EXPECT_EQ(CurrentArticle, second);
    EXPECT_EQ(editor().textControl()->text(), "Second words and more");
    EXPECT_EQ(editor().properties()->topic(), "Second");
    newCommands();
    item(editor(), "mnuSave")->trigger();
    ASSERT_TRUE(editorClosed());
    EXPECT_EQ(newCommands(),
              (Commands{"sau:articlemodify", "sauf:articlertf " + std::to_string(second),
                        "sau:newarticletext " + std::to_string(second), "saul:HOSTCLI.R;Edit"}));
    EXPECT_EQ(host_.call("editor", "sau:articletext " + std::to_string(second)),
              "Second words and more");
    EXPECT_EQ(host_.call("editor", "sau:articletext " + std::to_string(first)), "First words");
    EXPECT_EQ(browserLines().size(), 2) << "no article was added";
    EXPECT_FALSE(draftThere());
}

TEST_F(Drafts, AnUnwritableStateFolderCostsOneMessageAndNoEditing)
{
    // A state folder below a plain file can be made by nobody, not even root.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("state")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setenv("XDG_STATE_HOME", QFile::encodeName(blocker.fileName()).constData(), 1);

    Answers answers(msgbox::Yes);
    startProgram("editor");
    item(*frame_, "mnuAddArticle")->trigger();
    type("Words");
    editor().keepDraft();
    editor().keepDraft();
    type(" go on");
    editor().keepDraft();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.shown().empty(); }, 10000));
    QTest::qWait(100);  // any second message would have come by now
    ASSERT_EQ(answers.shown().size(), 1u);
    const QString message = QString(answers.shown()[0].text).replace(u'\n', u' ');
    EXPECT_TRUE(message.contains(ArticleDraftStore().folder()) &&
                message.contains("cannot be kept") && message.contains("save the article"))
        << message.toStdString();
    EXPECT_EQ(answers.shown()[0].icon, 3);
    EXPECT_EQ(editor().textControl()->text(), "Words go on");
    EXPECT_TRUE(editor().isVisible());
}

// "Connection down" with an article being written: the editor stays, and what is
// typed after it is in the draft the next run restores.
TEST_F(Drafts, AfterTheConnectionIsLostTheDraftKeepsTheTextForTheNextRun)
{
    startProgram("editor");
    item(*frame_, "mnuAddArticle")->trigger();
    type("Before");
    host_.kill();
    ASSERT_TRUE(QTest::qWaitFor([] { return hostcli::hostLibrary().Connected() != hostcli::kTrue; },
                                30000));
    type(" and after");
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            const auto draft = ArticleDraftStore().read();
            return draft && draftText(*draft) == "Before and after";
        },
        30000))
        << "written once the typing pauses";
    ASSERT_NE(frame_->articleEditor(), nullptr);
    programStops();

    host_.start({}, trace_);
    Answers answers(msgbox::Yes);
    startProgram("editor");
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame_->articleEditor() != nullptr; }, 10000));
    EXPECT_EQ(editor().textControl()->text(), "Before and after");
}

// The close question's No gives the article and its draft up; Cancel keeps both.
class ClosingADraftedArticle : public Drafts, public ::testing::WithParamInterface<int> { };

TEST_P(ClosingADraftedArticle, NoGivesTheDraftUpCancelKeepsIt)
{
    const int answer = GetParam();
    startProgram("editor");
    item(*frame_, "mnuAddArticle")->trigger();
    type("Words");
    editor().keepDraft();
    ASSERT_TRUE(draftThere());
    {
        MessageBoxWatcher boxes(answer);
        editor().closeWindow();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].title, "Save Article");
    }
    EXPECT_EQ(draftThere(), answer == msgbox::Cancel);
    if (answer == msgbox::No)
        EXPECT_TRUE(editorClosed());
    else
        EXPECT_TRUE(editor().isVisible());
}

INSTANTIATE_TEST_SUITE_P(Answers, ClosingADraftedArticle,
                         ::testing::Values(int(msgbox::No), int(msgbox::Cancel)));

// No to the restore question keeps the draft, and the question is not asked again
// in the same run, neither by Create Article nor by Modify Article.
TEST_F(Drafts, NoToTheRestoreQuestionKeepsTheDraftAndAsksOnlyOnce)
{
    startProgram("editor");
    item(*frame_, "mnuAddArticle")->trigger();
    type("Kept words");
    editor().keepDraft();
    programStops();

    Answers answers(msgbox::No);
    startProgram("editor");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.restoreQuestions().empty(); }, 10000));
    EXPECT_EQ(frame_->articleEditor(), nullptr);
    item(*frame_, "mnuAddArticle")->trigger();
    EXPECT_EQ(editor().textControl()->text(), "") << "a new article, not the draft";
    EXPECT_EQ(answers.restoreQuestions().size(), 1u);
    ASSERT_TRUE(draftThere());
    EXPECT_EQ(draftText(*ArticleDraftStore().read()), "Kept words");
}

}  // namespace
