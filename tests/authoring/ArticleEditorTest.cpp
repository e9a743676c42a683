// SPDX-License-Identifier: GPL-3.0-or-later
// The editor window on its own: the typing limit, Import Text, zoom, the bars,
// Select All, the colours, Attach and Detach, and the close question.
#include "AuthoringSupport.h"

#include "authoring/ArticleEditor.h"
#include "authoring/ImportText.h"
#include "common/FormWindow.h"
#include "dialogs/qlfdlgo.h"
#include "dialogs/qlfdlgu.h"
#include "platform/richtext/TXRuler.h"
#include "platform/richtext/TextControl.h"
#include "state/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ScriptedHostLibrary.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using authoringtest::OnHost;

namespace {

// Looks through the whole tree below the editor by object name. A name that is not found is
// reported with that name. Where several actions share a name this returns just one of them, so
// the zoom test collects its items with findChildren instead.
QAction* item(const QWidget& editor, const char* name)
{
    auto* action = editor.findChild<QAction*>(name);
    EXPECT_NE(action, nullptr) << name;
    return action;
}

// The text without its shortcut mark: "&Detach File: NONE" is compared as "Detach File: NONE". The
// mark is taken out of a copy, so the action keeps it.
QString caption(const QAction* action)
{
    return action->text().remove(u'&');
}

void typeKey(richtext::TextControl& control, int key, const QString& text)
{
    // Keys are handled by the child that holds the focus inside the control; the control itself is
    // the target only when no child has it.
    QWidget* target = control.focusWidget() ? control.focusWidget() : &control;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    // sendEvent delivers the key before it returns, so a caller can check the text's length
    // straight away.
    QApplication::sendEvent(target, &press);
}

// A new article's editor, shown.
struct NewArticleEditor {
    std::unique_ptr<ArticleEditor> editor;
    NewArticleEditor()
    {
        // The record is shared by the whole program. It is replaced before the editor is made, so
        // that nothing an earlier test left in it reaches this one.
        ArticleRecord = newArticleRecord("");
        editor = std::make_unique<ArticleEditor>(0);
        editor->show();
        // A widget gets the keyboard focus only while its window is active, so the window is
        // activated before setFocus.
        QApplication::setActiveWindow(editor.get());
        editor->textControl()->setFocus();
    }
    richtext::TextControl& text() const { return *editor->textControl(); }
};

TEST(Editor, TypingStopsOnceTheTextIsLongerThan8000)
{
    NewArticleEditor e;
    e.text().setText(QString(7999, u'a'));
    // Set after setText, so that the false expected at the end can come only from the typed keys.
    ArticleSaved = true;
    QTextCursor end(e.text().document());
    end.movePosition(QTextCursor::End);
    e.text().setTextCursor(end);
    // The rows build on each other in one editor: 7999 characters and "b" make 8000, "c" makes
    // 8001, and from then on the length stays. Changing the order changes every expected length.
    const struct {
        int key;
        const char* text;
        int length;
    } keys[] = {
        {Qt::Key_B, "b", 8000},
        {Qt::Key_C, "c", 8001},  // at exactly 8000 a key is still taken
        {Qt::Key_D, "d", 8001},
        {Qt::Key_Backspace, "\b", 8001},  // over the limit every character key is dropped
    };
    for (const auto& k : keys) {
        typeKey(e.text(), k.key, k.text);
        EXPECT_EQ(e.text().text().size(), k.length) << k.text;
    }
    EXPECT_FALSE(ArticleSaved);
    EXPECT_FALSE(e.editor->textUnchanged());
    EXPECT_TRUE(e.text().text().endsWith("bc"));
}

// Alt+O once typed "o", also past the limit: a key held with Alt or Ctrl that no
// shortcut takes is a command, never text, whatever the text's length; the caret
// keys held with Ctrl still move.
TEST(Editor, KeysHeldWithAltOrCtrlTypeNothing)
{
    NewArticleEditor e;
    QWidget* target = e.text().focusWidget();
    ASSERT_NE(target, nullptr);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {Qt::Key_O, Qt::AltModifier},
        {Qt::Key_Q, Qt::AltModifier},
        {Qt::Key_K, Qt::AltModifier},
        {Qt::Key_K, Qt::ControlModifier},
        {Qt::Key_Q, Qt::ControlModifier},
        {Qt::Key_Tab, Qt::ControlModifier},
        {Qt::Key_Tab, Qt::AltModifier},
        {Qt::Key_Return, Qt::AltModifier},
        {Qt::Key_1, Qt::AltModifier | Qt::ShiftModifier},
    };
    // Each key is tried on 3 characters and on 8001, below and above the typing limit, because a
    // key dropped only by the limit would pass the long case alone.
    for (const QString& start : {QStringLiteral("abc"), QString(8001, u'a')}) {
        for (const auto& k : keys) {
            // The text is put back before each key, so a key that wrongly types something fails
            // its own row and not the ones after it.
            e.text().setText(start);
            QTextCursor end(e.text().document());
            end.movePosition(QTextCursor::End);
            e.text().setTextCursor(end);
            QTest::keyClick(target, k.key, k.modifiers);
            EXPECT_EQ(e.text().text(), start)
                << QKeySequence(k.key | k.modifiers).toString().toStdString() << " after "
                << start.size() << " characters";
        }
    }
    // Ctrl+End puts the caret at 7 and Ctrl+Left takes it back to the start of "two", at 4. The
    // plain X then lands there, which also shows that ordinary typing still works after all the
    // refused keys.
    e.text().setText("one two");
    QTest::keyClick(target, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(e.text().textCursor().position(), 4) << "Ctrl+Left still moves by a word";
    QTest::keyClick(target, Qt::Key_X);
    EXPECT_EQ(e.text().text(), "one xtwo");
}

// Adds nothing to OnHost but a suite name. The tests that sign in need its running host, and that
// includes the Attach test further down.
class Import : public OnHost { };

TEST_F(Import, TextUpToTheLimitAndRtfByItsExtension)
{
    signIn("editor");
    const QByteArray rtf = "{\\rtf1\\ansi {\\b Bold} words\\par}";
    // The same RTF bytes appear under three names: either case of the extension gives the
    // formatted words, while RTF.TXT gives the source as plain text. OVER.TXT holds 8001 bytes,
    // and its first 8000 are still inserted along with the message. BROKEN.RTF inserts nothing.
    const struct {
        const char* name;
        QByteArray content;
        QString text;  // the content afterwards
        QString message;  // "" for none
    } cases[] = {
        {"EMPTY.TXT", "", "", ""},
        {"FULL.TXT", QByteArray(8000, 'x'), QString(8000, u'x'), ""},
        {"OVER.TXT", QByteArray(8000, 'y') + "z", QString(8000, u'y'),
         "Import: Import file too large!"},
        {"UPPER.RTF", rtf, "Bold words", ""},
        {"lower.rtf", rtf, "Bold words", ""},
        {"RTF.TXT", rtf, QString::fromLatin1(rtf), ""},
        {"CAFE.TXT", "caf\xE9", QString::fromUtf8("caf\u00e9"), ""},  // Windows-1252
        {"BROKEN.RTF", "plain words", "", "Import File: Can't import file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each case, since the import adds to the text already there and the
        // expected text is the whole content.
        NewArticleEditor e;
        const QString path = workFile(c.name, c.content);
        MessageBoxWatcher boxes;
        ImportFile(e.text(), path);
        EXPECT_EQ(e.text().text(), c.text);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(boxes.shown().empty());
        } else {
            ASSERT_EQ(boxes.shown().size(), 1u);
            const QString shown = boxes.shown()[0].title + ": " + boxes.shown()[0].text;
            // Title and text are joined and only the beginning is compared, so a row may leave out
            // the end of a message, as BROKEN.RTF does after the colon.
            EXPECT_TRUE(shown.startsWith(c.message)) << shown.toStdString();
            EXPECT_EQ(boxes.shown()[0].icon, 3);
        }
    }
    NewArticleEditor e;
    MessageBoxWatcher boxes;
    // No file is made under this name. A file that cannot be opened is told apart from one that
    // cannot be imported by the title, "Open File".
    ImportFile(e.text(), "C:\\HOSTCLI\\QLPST\\MISSING.TXT");
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].title, "Open File");
    EXPECT_EQ(boxes.shown()[0].text, "Can't open file: C:\\HOSTCLI\\QLPST\\MISSING.TXT");
}

TEST_F(Import, TheMenuItemAsksForTheFileAndInsertsAtTheCaret)
{
    signIn("editor");
    const QString notes = workFile("NOTES.TXT", " and more");
    NewArticleEditor e;
    e.text().setText("Text");
    QTextCursor end(e.text().document());
    end.movePosition(QTextCursor::End);
    // The caret goes behind "Text", so the file's " and more" must follow it, with its leading
    // blank kept.
    e.text().setTextCursor(end);
    QString title;
    MessageBoxWatcher boxes;
    // Arranged before the trigger, because the dialog is modal and is answered while trigger() is
    // still running. The title is copied out, since the dialog is out of reach afterwards.
    whenModal<fdlgopen>([&](fdlgopen& dialog) {
        title = dialog.windowTitle();
        dialog.filename()->setText(notes);
        dialog.actionButton()->click();
    });
    item(*e.editor, "mnuText")->trigger();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(title, "Insert Text");
    EXPECT_EQ(e.text().text(), "Text and more");
}

TEST(Editor, ZoomBarsControlCharactersAndSelectAll)
{
    NewArticleEditor e;
    // The six zoom items share one object name, so they are told apart by their index, which must
    // equal the preset each one sets.
    const auto zoom = e.editor->findChildren<QAction*>("mnuZoomView");
    ASSERT_EQ(zoom.size(), 6);
    EXPECT_TRUE(zoom[0]->isChecked());
    // The second 4 triggers an item that is already checked: it must stay checked and not toggle
    // off. The 1 then has to take the mark away from 4.
    for (int index : {4, 4, 1}) {
        zoom[index]->trigger();
        EXPECT_EQ(e.text().zoomPreset(), index);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(zoom[i]->isChecked(), i == index) << "after " << index << ", item " << i;
    }

    const int textHeight = e.text().height();
    item(*e.editor, "mnuRuler")->trigger();
    EXPECT_TRUE(e.editor->ruler()->isHidden());
    EXPECT_FALSE(item(*e.editor, "mnuRuler")->isChecked());
    // The layout hands the ruler's room to the text only when its pending events run; without this
    // the old height would be measured.
    QApplication::processEvents();
    EXPECT_GT(e.text().height(), textHeight) << "the area takes the ruler's place";
    item(*e.editor, "mnuRuler")->trigger();
    EXPECT_FALSE(e.editor->ruler()->isHidden());

    item(*e.editor, "mnuControlChar")->trigger();
    EXPECT_TRUE(e.text().showControlChars());
    EXPECT_TRUE(item(*e.editor, "mnuControlChar")->isChecked());

    e.text().setText("Select me");
    // Select All must also work on text that cannot be edited, and must leave the mode as it found
    // it.
    e.text().setEditMode(richtext::EditReadOnly);
    item(*e.editor, "mnuSelectAll")->trigger();
    EXPECT_EQ(e.text().selectionStart(), 0);
    EXPECT_EQ(e.text().selectionLength(), 9);
    EXPECT_EQ(e.text().editMode(), richtext::EditReadOnly);
}

TEST(Editor, KeepsItsMinimumSizeAndPageWidth)
{
    NewArticleEditor e;
    EXPECT_EQ(e.text().pageWidth(), 12000);
    // Far below the minimum, so the window has to hold its own size. The page width must not
    // follow the window and stays 12000.
    e.editor->resize(20, 20);
    EXPECT_GE(DesignWidth(e.editor.get()), 2000 - 15);
    EXPECT_GE(DesignHeight(e.editor.get()), 2000 - 15);
    EXPECT_EQ(e.text().pageWidth(), 12000);
}

TEST(Editor, ColoursThroughTheLibrarysDialog)
{
    // Stands in for the host library, so the colour dialog answers with chosenColor and each call
    // is recorded.
    testsupport::ScriptedHostLibrary library;
    NewArticleEditor e;
    e.text().setText("Coloured");
    item(*e.editor, "mnuSelectAll")->trigger();
    library.chosenColor = QColor(200, 0, 0);
    item(*e.editor, "mnuTextColor")->trigger();
    EXPECT_EQ(e.text().selectionColor(), QColor(200, 0, 0));
    // The text colour is already changed here, so the flag turning false below is due to the
    // background alone.
    ArticleSaved = true;
    library.chosenColor = QColor(255, 255, 200);
    item(*e.editor, "mnuBackground")->trigger();
    EXPECT_EQ(e.text().backgroundColor(), QColor(255, 255, 200));
    EXPECT_FALSE(ArticleSaved);
    library.chosenColor.reset();  // cancelled
    item(*e.editor, "mnuBackground")->trigger();
    EXPECT_EQ(e.text().backgroundColor(), QColor(255, 255, 200));
    // The cancelled dialog counts as well: one call for the text colour and two for the
    // background.
    ASSERT_EQ(library.callCount("dlgcolor"), 3);
    EXPECT_EQ(library.calls().back().length, 1 + 4) << "start from the colour, no custom colours";
}

TEST_F(Import, AttachThenDetachSetTheItems)
{
    signIn("editor");
    const QString report = workFile("REPORT.TXT", "report");
    NewArticleEditor e;
    e.editor->setDetachItem(QString());
    EXPECT_FALSE(e.editor->mnuDetach()->isEnabled());
    ArticleSaved = true;
    // Fills in and confirms the upload dialog that the Attach item opens; it has to be in place
    // before the trigger.
    whenModal<fdlgupld>([&](fdlgupld& dialog) {
        dialog.filename()->setText(report);
        dialog.actionButton()->click();
    });
    e.editor->mnuAttach()->trigger();
    EXPECT_EQ(caption(e.editor->mnuDetach()), "Detach File: REPORT.TXT");
    EXPECT_TRUE(e.editor->mnuDetach()->isEnabled());
    EXPECT_FALSE(e.editor->mnuAttach()->isEnabled());
    // The record takes the bare file name, while AttachmentPath keeps the full DOS path. Both are
    // set by one attach.
    EXPECT_EQ(ArticleRecord.AttachedFile.trimmed(), "REPORT.TXT");
    EXPECT_EQ(AttachmentPath, "C:\\HOSTCLI\\QLPST\\REPORT.TXT");
    EXPECT_TRUE(e.editor->uploadPending());
    EXPECT_FALSE(ArticleSaved);

    // Detaching swaps the two items back, so that one file at most is attached at a time, and
    // blanks the name in the record.
    e.editor->mnuDetach()->trigger();
    EXPECT_EQ(caption(e.editor->mnuDetach()), "Detach File: NONE");
    EXPECT_FALSE(e.editor->mnuDetach()->isEnabled());
    EXPECT_TRUE(e.editor->mnuAttach()->isEnabled());
    EXPECT_TRUE(ArticleRecord.AttachedFile.isBlank());
    EXPECT_TRUE(e.editor->detachPending());
}

TEST(Editor, TheCloseQuestionKeepsOrDropsTheArticle)
{
    // Both answers leave the text alone; they differ only in whether the window is still there.
    // Each pass makes its own editor, because No closes it.
    for (const int answer : {msgbox::Cancel, msgbox::No}) {
        NewArticleEditor e;
        e.text().setText("Unsaved words");
        MessageBoxWatcher boxes(answer);
        e.editor->close();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text,
                  "This article is not saved! Do you wish to save this article?");
        EXPECT_EQ(boxes.shown()[0].title, "Save Article");
        EXPECT_EQ(boxes.shown()[0].icon, 2);
        EXPECT_EQ(e.editor->isVisible(), answer == msgbox::Cancel);
        EXPECT_EQ(e.text().text(), "Unsaved words");
    }
    NewArticleEditor saved;  // nothing written: no question
    MessageBoxWatcher boxes;
    saved.editor->close();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(saved.editor->isVisible());
}

}  // namespace
