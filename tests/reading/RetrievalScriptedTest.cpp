// SPDX-License-Identifier: GPL-3.0-or-later
// Fetching an article for the viewer and for the editor when the host answers
// wrongly: byte counts, empty downloads, the error text packet. The scripted
// library gives those answers on demand; the windows are the real ones.
#include "reading/ArticleRetrieval.h"

#include "ReadingSupport.h"
#include "dialogs/qlfdlgd.h"
#include "platform/dosfs/DosFs.h"
#include "platform/richtext/TextControl.h"
#include "reading/ArticleViewer.h"
#include "shell/MdiMain.h"
#include "state/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"
#include "tests/support/ScriptedHostLibrary.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <limits>

#include <gtest/gtest.h>

namespace {

// Gives the retrieval functions scripted host replies for article 7 and checks what reaches the
// windows, the message boxes and the global records. The head record comes first and decides which
// body command follows: the download named here for rich text, or sau:articletext for plain text.
// Replies must be set before the call under test. ViewOk, ViewRecord, ArticleRecord,
// CurrentArticle and DelModMode are globals shared by the tests, so a test sets what it depends on
// and clears records where an earlier case could show through.
const QString kRtfDownload = QStringLiteral("(f=\"ARTICLE.RTF\")sauf:getarticlertf 7");

QByteArray bytesOf(const protocol::ArticleRecord& record)
{
    const auto encoded = protocol::encode(record);
    return QByteArray(reinterpret_cast<const char*>(encoded.data()),
                      static_cast<qsizetype>(encoded.size()));
}

protocol::ArticleRecord article(bool richText, const char* attached = "")
{
    protocol::ArticleRecord record;
    record.Number = 7;
    record.PostedAt = 45000.75;  // 03/15/23, 6 pm
    record.HasText = richText ? protocol::kTrue : protocol::kFalse;
    record.BackColor = 0xE0FFFF;  // light yellow: red 255, green 255, blue 224
    record.Topic = "Opening hours";
    record.Author = "editor";
    record.AttachedFile = attached;
    return record;
}

QString workFile()
{
    // The work file that the rich-text download is written to, as a path of the real file system;
    // the tests use it to check that no copy stays behind.
    return *dosfs::toNativePath(QStringLiteral("C:\\HOSTCLI\\QLPST\\ARTICLE.RTF"));
}

class Retrieval : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(frame_.load(), MdiMain::StartUp::Running); }

    void answerRecord(const protocol::ArticleRecord& record, std::optional<int> count = {})
    {
        // `count` overrides the number of bytes the library reports for the record, which lets a
        // case claim a short or long answer while the bytes themselves stay intact.
        host_.setRecordReply("sau:articlehead 7", bytesOf(record), count);
    }

    // Declared before the frame so that the scripted library is in place when the frame is
    // constructed and is still there while it is destroyed.
    testsupport::ScriptedHostLibrary host_;
    MdiMain frame_;
};

TEST_F(Retrieval, ViewingFailsWithTheMessageOfTheStepThatFailed)
{
    // 126 and 128 lie one on either side of the full record, so just the exact length passes. Code
    // 236 means an error only as the first character: it leads in the error packet, but follows
    // "Price: 5 " in the text that is accepted.
    const struct {
        const char* what;
        std::optional<int> recordBytes;  // nullopt: the whole record
        bool richText;
        QString reply;  // the body's answer: download reply or plain text
        QString title, text;  // empty: no message
        bool headerFilled;
    } cases[] = {
        {"a short record", 126, true, "File sent", "View Article", "You cannot view this article!",
         false},
        {"a long record", 128, true, "File sent", "View Article", "You cannot view this article!",
         false},
        {"an empty download", {}, true, "", "View Article", "Error downloading article RTF!", true},
        {"the error packet",
         {},
         false,
         QString(QChar(236)) + "No such article",
         "Article #7",
         "Error in text packet!",
         true},
        {"code 236 inside the text", {}, false, "Price: 5 " + QString(QChar(236)), "", "", true},
        {"a rich text", {}, true, "File sent", "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        answerRecord(article(c.richText), c.recordBytes);
        // Both body commands get the same reply, and the record's HasText decides which of them is
        // asked for.
        host_.setDownload(kRtfDownload, c.reply, "{\\rtf1\\ansi Hello {\\b world}.\\par}");
        host_.setReply("sau:articletext 7", c.reply);
        // Cleared so that a record filled by the previous case cannot hide a failed read in this
        // one.
        ViewRecord = protocol::ArticleRecord{};
        ArticleViewer& viewer = frame_.loadArticleViewer();
        viewer.setWindowTitle("Article");
        // Title and text are set to marker values, so the checks can tell a viewer left alone from
        // one filled with new content.
        viewer.textControl()->setText("before");
        MessageBoxWatcher boxes;

        ViewArticle(viewer, 7);

        EXPECT_EQ(ViewOk, c.title.isEmpty());
        if (c.title.isEmpty()) {
            EXPECT_TRUE(boxes.shown().empty());
        } else {
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].title, c.title);
            EXPECT_EQ(boxes.shown()[0].text, c.text);
            EXPECT_EQ(boxes.shown()[0].icon, 3);
        }
        // The header is filled between reading the record and fetching the body. A failure in the
        // body therefore leaves the new title standing, while a bad record leaves the old one.
        EXPECT_EQ(viewer.windowTitle(), c.headerFilled ? "Article #7" : "Article");
        if (!c.headerFilled) {
            EXPECT_EQ(viewer.textControl()->text(), "before");  // the viewer is untouched
        }
        // Holds for the failed cases too: the work file must not outlive the call.
        EXPECT_FALSE(QFile::exists(workFile()));
    }
}

TEST_F(Retrieval, ViewingFillsTheHeaderAndTheBody)
{
    answerRecord(article(true, "MENU.TXT"));
    host_.setDownload(kRtfDownload, "File sent", "{\\rtf1\\ansi Hello {\\b world}.\\par}");
    ArticleViewer& viewer = frame_.loadArticleViewer();
    ViewArticle(viewer, 7);

    ASSERT_TRUE(ViewOk);
    EXPECT_EQ(viewer.lblDate()->text(), " 03/15/23");
    EXPECT_EQ(viewer.lblTime()->text(), " 06:00 PM");
    // The label shows a blank and then the field at its full width: 6 + 24 = 30 characters for the
    // author, and 13 + 27 = 40 for the topic below.
    EXPECT_EQ(viewer.lblFrom()->text(), " editor" + QString(24, ' '));  // padding kept
    EXPECT_EQ(viewer.lblTopic()->text(), " Opening hours" + QString(27, ' '));
    EXPECT_EQ(viewer.lblFile()->text(), "The file MENU.TXT is attached to this article!");
    EXPECT_TRUE(viewer.cmdFile()->isEnabled());
    EXPECT_EQ(viewer.textControl()->text().trimmed(), "Hello world.");
    EXPECT_EQ(viewer.textControl()->backgroundColor(), QColor(255, 255, 224));
    EXPECT_FALSE(QFile::exists(workFile()));
    // Only the last two commands are compared, which leaves out whatever the frame sent while
    // loading.
    EXPECT_EQ(host_.commands().mid(host_.commands().size() - 2),
              QStringList({"sau:articlehead 7", kRtfDownload}));

    // A plain-text article without attachment: default background, no notice, and
    // a text area taller by the notice line.
    const int withNotice = viewer.textControl()->height();
    answerRecord(article(false));
    host_.setReply("sau:articletext 7", "Monday to Friday");
    ViewArticle(viewer, 7);
    ASSERT_TRUE(ViewOk);
    EXPECT_EQ(viewer.textControl()->text(), "Monday to Friday");
    // The record still carries the light yellow background, so white shows that a plain-text
    // article does not take its colour from the record.
    EXPECT_EQ(viewer.textControl()->backgroundColor(), QColor(Qt::white));
    EXPECT_EQ(viewer.lblFile()->text(), "");
    EXPECT_FALSE(viewer.cmdFile()->isEnabled());
    EXPECT_EQ(viewer.textControl()->height() - withNotice, 20);  // 300 twips
    EXPECT_EQ(host_.commands().last(), "sau:articletext 7");
}

TEST_F(Retrieval, AnEmptyDownloadReplySaysSoAndClosesTheViewer)
{
    answerRecord(article(false, "MENU.TXT"));
    host_.setReply("sau:articletext 7", "Menu attached.");
    ArticleViewer& viewer = frame_.loadArticleViewer();
    ViewArticle(viewer, 7);
    ASSERT_TRUE(ViewOk);
    frame_.showArticleViewer();
    // A QPointer turns null when the viewer is destroyed, so the test can wait for that without
    // touching a dead object.
    QPointer<ArticleViewer> shown(&viewer);
    host_.setDownload("(f=\"C:\\MENU.TXT\")sauf:articledl 7", "", {});

    // Registered before the click, because the file dialog is modal and cmdFile's click does not
    // return until it has been answered.
    whenModal<fdlgdnld>([](fdlgdnld& dialog) {
        dialog.filename()->setText("C:\\MENU.TXT");
        dialog.actionButton()->click();
    });
    MessageBoxWatcher boxes;
    viewer.cmdFile()->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].title, "Downloading");
    EXPECT_EQ(boxes.shown()[0].text, "Error in download!");
    EXPECT_TRUE(host_.commands().contains("(f=\"C:\\MENU.TXT\")sauf:articledl 7"));
    // The viewer need not be gone when click() returns; waiting runs the event loop, which lets a
    // deferred deletion happen.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }));
}

TEST(PostedAt, ShowsAsMonthDayYearAndTwelveHourTime)
{
    // Days count from 12/30/1899 and the fraction is the time of day. 36526 is 01/01/2000, and
    // 0.999999 of a day is 86399.9 seconds, which rounds up to a full day and so changes the date
    // too. -1.25 splits into day -1 and a quarter of a day, hence 6 AM on 12/29. Values that give
    // no date, huge or not a number, yield empty strings.
    const struct {
        double dayNumber;
        const char* date;
        const char* time;
    } cases[] = {
        {0, "12/30/99", "12:00 AM"},  // a new record
        {45000.75, "03/15/23", "06:00 PM"},
        {45000.5, "03/15/23", "12:00 PM"},
        {36526.999999, "01/02/00", "12:00 AM"},  // rounds to the next midnight
        {-1.25, "12/29/99", "06:00 AM"},  // before the epoch the fraction still counts forward
        {1e300, "", ""},
        {std::numeric_limits<double>::quiet_NaN(), "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatPostedDate(c.dayNumber), c.date) << c.dayNumber;
        EXPECT_EQ(FormatPostedTime(c.dayNumber), c.time) << c.dayNumber;
    }
}

// The editor's side, as the editor window would implement it.
class EditorDouble : public ArticleEditorTarget {
public:
    richtext::TextControl& articleText() override { return text; }
    void setDetachItem(const QString& caption) override { detachCaption = caption; }
    void createPropertiesDialog() override { steps << "properties"; }
    void showLoadedArticle() override { steps << "shown"; }

    richtext::TextControl text;
    // A caption no article would produce, so a missing setDetachItem() call shows up in the
    // comparison.
    QString detachCaption = "untouched";
    // One list for both calls, so that their order can be checked as well as the fact that they
    // were made.
    QStringList steps;
};

TEST_F(Retrieval, ModifyingLoadsTheRecordAndTheBodyOrStopsWithItsMessage)
{
    const struct {
        const char* what;
        std::optional<int> recordBytes;
        bool richText;
        QString reply;
        QString title, text;
    } cases[] = {
        {"a short record", 126, true, "File sent", "Modify Article",
         "You cannot modify this article!"},
        {"an empty download", {}, true, "", "Modify Article", "Error downloading article RTF!"},
        {"the error packet", {}, false, QString(QChar(236)), "Article #7", "Error in text packet!"},
        {"a plain text", {}, false, "Monday to Friday", "", ""},
        {"a rich text", {}, true, "File sent", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // LoadArticleForModify takes no number; the article to fetch is the one this global names.
        CurrentArticle = 7;
        answerRecord(article(c.richText, "MENU.TXT"), c.recordBytes);
        host_.setDownload(kRtfDownload, c.reply, "{\\rtf1\\ansi Hello.\\par}");
        host_.setReply("sau:articletext 7", c.reply);
        ArticleRecord = protocol::ArticleRecord{};
        EditorDouble editor;
        MessageBoxWatcher boxes;

        const bool loaded = LoadArticleForModify(editor);

        EXPECT_EQ(loaded, c.title.isEmpty());
        if (!loaded) {
            ASSERT_EQ(boxes.shown().size(), 1u);
            EXPECT_EQ(boxes.shown()[0].title, c.title);
            EXPECT_EQ(boxes.shown()[0].text, c.text);
            EXPECT_TRUE(editor.steps.isEmpty());  // the editor is not shown
            // The checks below are for a loaded article, so a case that was meant to fail ends
            // here.
            continue;
        }
        EXPECT_TRUE(boxes.shown().empty());
        // Compares the whole record, so each field must have survived the transfer, not just those
        // the editor shows.
        EXPECT_EQ(ArticleRecord, article(c.richText, "MENU.TXT"));
        EXPECT_EQ(editor.text.text().trimmed(), c.richText ? "Hello." : "Monday to Friday");
        EXPECT_EQ(editor.detachCaption, "Detach File: MENU.TXT     ");  // padding kept
        // The properties dialog has to exist before the loaded article is shown.
        EXPECT_EQ(editor.steps, QStringList({"properties", "shown"}));
        EXPECT_FALSE(QFile::exists(workFile()));
    }
}

TEST(NewArticleRecord, HoldsTheDefaultsAndKeepsTheBackgroundColour)
{
    // Starts from a filled record, so that a field InitNewArticleRecord() forgot to reset would
    // show in the comparison.
    ArticleRecord = article(true, "MENU.TXT");
    ArticleRecord.BackColor = 0x123456;
    InitNewArticleRecord();
    // Fields not named below are expected at the defaults of a newly constructed record; the
    // background colour is the one value carried over from the old record.
    protocol::ArticleRecord expected;
    expected.NewFlag = protocol::kTrue;
    expected.RestrictByClass = protocol::kTrue;
    expected.ShowToCS = protocol::kTrue;
    expected.ShowToAA = protocol::kTrue;
    expected.HasText = protocol::kTrue;
    expected.Days = 1;
    expected.BackColor = 0x123456;
    EXPECT_EQ(ArticleRecord, expected);
}

TEST_F(Retrieval, NoArticleAvailableSaysWhichCommandFoundNone)
{
    // AnyArticleAvailable takes no argument and reads the mode from DelModMode, which selects both
    // title and text of its message.
    for (const auto mode : {DelModDelete, DelModModify}) {
        DelModMode = mode;
        host_.setReply("sau:anyarticle", "No");
        MessageBoxWatcher boxes;
        EXPECT_FALSE(AnyArticleAvailable());
        ASSERT_EQ(boxes.shown().size(), 1u);
        const bool deleting = mode == DelModDelete;
        EXPECT_EQ(boxes.shown()[0].title, deleting ? "Delete Article" : "Modify Article");
        EXPECT_EQ(boxes.shown()[0].text,
                  deleting ? "There are no articles available to delete!"
                           : "There are no articles available to modify!");

        host_.setReply("sau:anyarticle", "Yes");
        EXPECT_TRUE(AnyArticleAvailable());
        // Still the one box from the "No" answer: finding an article says nothing.
        EXPECT_EQ(boxes.shown().size(), 1u);
    }
}

}  // namespace
