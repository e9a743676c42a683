// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/Help.h"
#include "platform/winsys/HelpFile.h"
#include "platform/winsys/HelpSearchDialog.h"
#include "platform/winsys/HelpViewer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using winsys::HelpFile;

// Checks the help system in two layers: HelpFile, which reads an index and its pages, and the
// windows that WinHelp opens on them. The fixture writes a small help folder and points
// QUILLPOST_HELP_DIR at it, which is how WinHelp finds sample.hlp without being given a path.
// Window tests call WinHelp and then look for a visible viewer among the application's top-level
// widgets, so a window left over from one test would be mistaken for the next one's; TearDown
// closes them. The last test leaves the fixture aside and reads the program's own help.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A failed assertion leaves this helper alone; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A small help file "sample.hlp" in a temporary help directory.
class SampleHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("sample");
        QDir().mkpath(folder);
        // Each topic line holds a context number, a page file, a title and keywords parted by
        // semicolons, with tabs between the fields. The page gone.md is listed but not written,
        // which AMissingTopicPageSaysSo relies on.
        writeFile(folder + "/topics.tsv",
                  "# sample help\n"
                  "!title Sample Help\n"
                  "0\tcontents.md\tContents\tcontents;overview\n"
                  "42\tdownload.md\tDownloading a file\tdownloading;attachment;files\n"
                  "43\tattach.md\tAttaching a file\tattaching;attachment\n"
                  "44\tgone.md\tA missing page\tmissing\n");
        writeFile(folder + "/contents.md", "# Contents\n\n[Downloading](download.md)\n");
        writeFile(folder + "/download.md", "# Downloading a file\n\nPress Download.\n");
        writeFile(folder + "/attach.md", "# Attaching a file\n\nChoose Attach File.\n");
        setenv("QUILLPOST_HELP_DIR", dir.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        // Closes every top-level window, then handles the events this has posted, while the help
        // directory is still set.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->close();
        QApplication::processEvents();
        unsetenv("QUILLPOST_HELP_DIR");
    }

    static winsys::HelpViewer* viewer()
    {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // A hidden viewer counts as none, so a null result means that no help window is
            // showing, whether or not the object still exists.
            if (auto* v = qobject_cast<winsys::HelpViewer*>(w); v && v->isVisible())
                return v;
        }
        return nullptr;
    }
    // The page on show, or an empty string without a viewer or a topic; a comparison then fails
    // instead of reading through null.
    static QString currentFile()
    {
        const winsys::HelpTopic* topic = viewer() ? viewer()->currentTopic() : nullptr;
        return topic ? topic->file : QString();
    }

    QTemporaryDir dir;
};

TEST_F(SampleHelp, ReadsTopicsAndKeywords)
{
    QString error;
    // The DOS path and the capitals do not matter: the name alone leads to the folder sample below
    // the given directory.
    const auto file = HelpFile::open("C:\\HOSTCLI\\SAMPLE.HLP", dir.path(), &error);
    ASSERT_TRUE(file) << error.toStdString();
    EXPECT_EQ(file->title(), "Sample Help");
    EXPECT_EQ(file->contents().file, "contents.md");
    ASSERT_NE(file->byContext(42), nullptr);
    EXPECT_EQ(file->byContext(42)->title, "Downloading a file");
    EXPECT_EQ(file->byContext(7), nullptr);
    // The four topics carry 2 + 3 + 2 + 1 = 8 keywords. The shared "attachment" is listed once,
    // which leaves 7, in alphabetical order.
    EXPECT_EQ(file->keywords(),
              (QStringList{"attaching", "attachment", "contents", "downloading", "files", "missing",
                           "overview"}));
    // Lookup ignores case but wants the whole keyword, so "attach" finds nothing below. Topics
    // come in index order, which puts attach.md second.
    ASSERT_EQ(file->byKeyword("ATTACHMENT").size(), 2u);
    EXPECT_EQ(file->byKeyword("attachment")[1]->file, "attach.md");
    EXPECT_TRUE(file->byKeyword("attach").empty());
    // Both "attaching" and "attachment" begin with these letters; the first in the sorted list
    // wins.
    EXPECT_EQ(file->firstKeywordStartingWith("att"), "attaching");
    EXPECT_EQ(file->firstKeywordStartingWith("zzz"), "");
}

TEST_F(SampleHelp, RefusesMissingDamagedAndEscapingFiles)
{
    const QString folder = dir.filePath("bad");
    QDir().mkpath(folder);
    // The rows with an index cover, in turn, a page path that leaves the folder, a context that is
    // no number, a file of comments alone, a line without a title, and an oversized index. The
    // last is 2 << 20 = 2,097,152 characters of one comment line, so "too large" rather than "has
    // no topics" shows that size is judged first.
    const struct {
        const char* helpFile;
        QByteArray index;  // written to bad/topics.tsv when not empty
        const char* says;
    } cases[] = {
        {"nothere.hlp", "", "Cannot find the help file nothere.hlp"},
        {"..\\..\\etc.hlp", "", "Cannot find the help file"},
        {"bad.hlp", "0\t../../secret.md\tContents\n", "damaged (index line 1)"},
        {"bad.hlp", "x\tcontents.md\tContents\n", "damaged (index line 1)"},
        {"bad.hlp", "# only a comment\n", "has no topics"},
        {"bad.hlp", "0\tcontents.md\n", "damaged (index line 1)"},
        {"bad.hlp", QByteArray(2 << 20, '#'), "too large"},
    };
    for (const auto& c : cases) {
        // Every row that brings an index overwrites the one before it; the first two rows name
        // help files that have no folder of their own.
        if (!c.index.isEmpty())
            writeFile(folder + "/topics.tsv", c.index);
        QString error;
        EXPECT_FALSE(HelpFile::open(c.helpFile, dir.path(), &error)) << c.helpFile;
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
    }
}

TEST_F(SampleHelp, DirectoryComesFromTheEnvironment)
{
    EXPECT_EQ(winsys::helpDirectory(), dir.path());
    unsetenv("QUILLPOST_HELP_DIR");
    // Without the variable there must still be a directory to fall back on, and it has to exist.
    EXPECT_TRUE(QFileInfo(winsys::helpDirectory()).isDir());
}

TEST_F(SampleHelp, ContextCommandsShowTheirTopic)
{
    // Context 0 stands for the contents page. The unknown 9999 also lands there, but with a
    // notice; it comes last, so the rows before it are checked with no earlier notice in the
    // status bar.
    const struct {
        int command;
        int context;
        const char* file;
        bool noticed;  // the status bar says the topic does not exist
    } cases[] = {
        {winsys::HelpContext, 0, "contents.md", false},
        {winsys::HelpContext, 42, "download.md", false},
        {winsys::HelpSetContents, 43, "attach.md", false},
        {winsys::HelpContextPopup, 42, "download.md", false},
        {winsys::HelpContents, 0, "contents.md", false},
        {winsys::HelpContext, 9999, "contents.md", true},
    };
    for (const auto& c : cases) {
        winsys::WinHelp(nullptr, "sample.hlp", c.command, c.context);
        ASSERT_NE(viewer(), nullptr) << c.command;
        EXPECT_EQ(currentFile(), QString(c.file)) << c.command << " " << c.context;
        EXPECT_EQ(viewer()->statusBar()->currentMessage().contains("does not exist"), c.noticed);
    }
    // The last row has left the contents page on show, and "Downloading" is the text of its link.
    EXPECT_TRUE(viewer()->windowTitle().startsWith("Sample Help"));
    EXPECT_TRUE(viewer()->browser()->toPlainText().contains("Downloading"));

    winsys::WinHelp(nullptr, "sample.hlp", winsys::HelpQuit, 0);
    QApplication::processEvents();
    EXPECT_EQ(viewer(), nullptr);
}

// Esc closes the help window, and the window that asked for help has the keyboard
// again; asked from a modal dialog, the help window stands over the dialog and takes
// keys while the dialog waits.
TEST_F(SampleHelp, EscClosesHelpAndTheAskingWindowGetsTheKeyboardBack)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    winsys::WinHelp(&window, "sample.hlp", winsys::HelpContext, 42);
    ASSERT_NE(viewer(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(viewer()));
    // The key goes to the native window handle rather than to a widget, so it takes the path of
    // real input, where a modal dialog can block it.
    QTest::keyClick(viewer()->windowHandle(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(viewer(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 5000));
    // Activation alone is not enough: the field that had the focus before help opened must have it
    // again.
    EXPECT_EQ(QApplication::focusWidget(), field);

    bool closedWhileModal = false;
    QDialog dialog(&window);
    // exec() below blocks, so the steps are queued first and run inside the dialog's own event
    // loop.
    QTimer::singleShot(0, &dialog, [&] {
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }, 5000));
        winsys::WinHelp(&dialog, "sample.hlp", winsys::HelpContext, 43);
        ASSERT_NE(viewer(), nullptr);
        EXPECT_EQ(viewer()->parentWidget(), &dialog);
        // A window the dialog blocked would hand its activation to the dialog.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return QApplication::activeWindow() == viewer(); }, 5000));
        // Keys reach the help window as the window system delivers them.
        QTest::keyClick(viewer()->windowHandle(), Qt::Key_Escape);
        QApplication::processEvents();
        // Noted here, before help is opened a second time, and checked once exec() has returned.
        closedWhileModal = viewer() == nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &dialog; }, 5000));
        winsys::WinHelp(&dialog, "sample.hlp", winsys::HelpContext, 43);  // left open
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(closedWhileModal);

    // The dialog done, the help window stays as a window of its own.
    ASSERT_NE(viewer(), nullptr);
    // No parent is left, so the viewer does not go when the dialog is destroyed at the end of this
    // test.
    EXPECT_EQ(viewer()->parentWidget(), nullptr);
    EXPECT_TRUE(viewer()->isWindow());
}

TEST_F(SampleHelp, LinksOpenTopicsAndBackReturns)
{
    winsys::WinHelp(nullptr, "sample.hlp", winsys::HelpContext, 0);
    ASSERT_NE(viewer(), nullptr);
    QTextBrowser* browser = viewer()->browser();
    // A relative name is enough, as in the page's own link; the viewer's current topic must follow
    // the browser.
    browser->setSource(QUrl("download.md"));  // what following the contents' link does
    EXPECT_EQ(currentFile(), "download.md");
    // The raw page starts with "# ", so a heading without it shows that the Markdown was rendered.
    EXPECT_TRUE(browser->toPlainText().startsWith("Downloading a file"));  // rendered, not raw
    EXPECT_TRUE(viewer()->windowTitle().endsWith("Downloading a file"));
    // Works because the contents page was opened first and is still in the browser's history.
    browser->backward();
    EXPECT_EQ(currentFile(), "contents.md");
}

TEST_F(SampleHelp, AMissingTopicPageSaysSo)
{
    // Context 44 is in the index, so the viewer opens; the page itself is absent, and a text in
    // its place says so.
    winsys::WinHelp(nullptr, "sample.hlp", winsys::HelpContext, 44);
    ASSERT_NE(viewer(), nullptr);
    EXPECT_TRUE(viewer()->browser()->toPlainText().contains("missing from the help file"));
}

TEST_F(SampleHelp, KeywordSearchFindsAndOpensTopics)
{
    // An empty partial key opens the search with the full list: the 7 distinct keywords of the
    // sample.
    winsys::WinHelp(nullptr, "sample.hlp", winsys::HelpPartialKey, QString());
    ASSERT_NE(viewer(), nullptr);
    auto* search = viewer()->findChild<winsys::HelpSearchDialog*>();
    ASSERT_NE(search, nullptr);
    ASSERT_TRUE(search->isVisible());
    EXPECT_EQ(search->keywordList()->count(), 7);

    search->keywordEdit()->setText("atta");
    // QLineEdit sends textEdited for typing but not for setText, so the test sends it by hand.
    emit search->keywordEdit()->textEdited("atta");
    EXPECT_EQ(search->keywordList()->currentItem()->text(), "attaching");
    search->keywordEdit()->setText("attachment");
    search->showTopics();
    // "attaching", selected before, has one topic and "attachment" has two, so a count of 2 shows
    // that the new text was used.
    ASSERT_EQ(search->topicList()->count(), 2);
    EXPECT_EQ(search->topicList()->item(0)->text(), "Downloading a file");
    // Row 1 is the second topic in index order, attach.md.
    search->topicList()->setCurrentRow(1);
    search->goToTopic();
    EXPECT_EQ(currentFile(), "attach.md");
    EXPECT_FALSE(search->isVisible());
}

TEST_F(SampleHelp, KeyCommandGoesStraightToASingleTopic)
{
    winsys::WinHelp(nullptr, "sample.hlp", winsys::HelpKey, QString("downloading"));
    EXPECT_EQ(currentFile(), "download.md");
    // With one match the topic opens at once, and no search dialog is even created.
    EXPECT_EQ(viewer()->findChild<winsys::HelpSearchDialog*>(), nullptr);

    // A keyword of several topics opens the search with it selected.
    winsys::WinHelp(nullptr, "sample.hlp", winsys::HelpKey, QString("attachment"));
    auto* search = viewer()->findChild<winsys::HelpSearchDialog*>();
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->keywordList()->currentItem()->text(), "attachment");
}

TEST_F(SampleHelp, AnUnreadableHelpFileIsReported)
{
    QWidget owner;
    winsys::WinHelp(&owner, "qlpst999.hlp", winsys::HelpContext, 0);
    // WinHelp has returned while the box is still showing, so the message does not wait for an
    // answer. It is a child of the owner, found by its object name.
    auto* box = owner.findChild<QMessageBox*>("helpError");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(box->text().contains("qlpst999.hlp"));
    EXPECT_EQ(viewer(), nullptr);
}

TEST(ProgramHelp, EveryTopicAndEveryContextTheProgramUsesIsThere)
{
    // A plain TEST has no SetUp, so the variable is cleared here to reach the program's own help
    // directory.
    unsetenv("QUILLPOST_HELP_DIR");
    QString error;
    const auto file = HelpFile::open("qlpst202.hlp", winsys::helpDirectory(), &error);
    ASSERT_TRUE(file) << error.toStdString();
    for (const winsys::HelpTopic& topic : file->topics())
        EXPECT_TRUE(QFileInfo::exists(file->topicPath(topic))) << topic.file.toStdString();
    // These numbers are listed by hand; a context newly used in the program is checked only once
    // it is added here.
    for (const int context : {0, 7, 8, 9, 101000, 103000, 106000})
        EXPECT_NE(file->byContext(context), nullptr) << context;
    EXPECT_FALSE(file->byKeyword("downloading").empty());
    EXPECT_FALSE(file->byKeyword("printing").empty());
}

}  // namespace
