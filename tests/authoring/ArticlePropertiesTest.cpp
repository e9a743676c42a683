// SPDX-License-Identifier: GPL-3.0-or-later
// The properties dialog filled from the record with the lists the real host
// supplies: class and key lists, the sysop's free key entry, days, permanent and
// the topic check.
#include "AuthoringSupport.h"

#include "authoring/ArticleProperties.h"
#include "hostlink/Catalogue.h"
#include "state/ProgramState.h"
#include "tests/support/MessageBoxWatcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using authoringtest::OnHost;

namespace {

QStringList items(const QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

QString caption(const QLabel* label)
{
    return label->text().remove(u'&');
}

// Fills the shared record that the properties dialog reads when it is made, so this has to run
// before the dialog's constructor. Days is 30 unless a test gives another value.
void useRecord(bool byClass, const char* classOrKey, std::int16_t days = 30)
{
    ArticleRecord = newArticleRecord("Opening hours");
    ArticleRecord.RestrictByClass = byClass ? protocol::kTrue : protocol::kFalse;
    ArticleRecord.ClassOrKey = classOrKey;
    ArticleRecord.Days = days;
}

class Properties : public OnHost { };

TEST_F(Properties, KeyListFromTheRecord)
{
    // The expected list is the host's keys, the empty entry, then `extra`. With "Secret" added, -2
    // means "Secret" itself; with nothing added, it means the empty entry, which is then the last.
    const struct {
        const char* account;
        const char* key;
        QStringList extra;  // after the host's keys and the empty entry
        int selected;  // -1: none; -2: the last entry
    } cases[] = {
        {"editor", "Secret", {"Secret"}, -2},  // not in the list: added and selected
        {"editor", "(NONE)", {}, -1},  // not in the list, and nothing added
        {"editor", "Blue", {}, 0},
        {"editor", "", {}, -2},  // blank: the empty entry
        {"sysop", "Secret", {"Secret"}, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.account) + " " + c.key);
        signIn(c.account);
        useRecord(false, c.key);
        ArticleProperties dialog;
        const bool sysop = std::string(c.account) == "sysop";
        // The sysop picks or types a key in lstKeyCombo, while other accounts use lstClass for
        // keys as well as for classes. The list not in use must be hidden.
        QComboBox* list = sysop ? dialog.lstKeyCombo() : dialog.lstClass();
        EXPECT_EQ(caption(dialog.lblKeyClass()), "Key:");
        EXPECT_TRUE(dialog.optKey()->isChecked());
        EXPECT_FALSE(list->isHidden());
        EXPECT_EQ((sysop ? dialog.lstClass() : dialog.lstKeyCombo())->isHidden(), true);
        EXPECT_EQ(dialog.findChild<QLabel*>("Picture1")->isHidden(), !sysop);
        // Read from the host under the account just signed in, so the test follows the host's own
        // keys and their order.
        const QStringList expected = hostlink::readKeyList() + QStringList{""} + c.extra;
        EXPECT_EQ(items(list), expected);
        EXPECT_EQ(list->currentIndex(), c.selected == -2 ? list->count() - 1 : c.selected);
        EXPECT_EQ(dialog.classOrKey(), c.selected == -1 ? "" : list->currentText());
    }
}

TEST_F(Properties, ClassListFromTheRecordAndAfterByKey)
{
    signIn("editor");
    const QStringList classes = hostlink::readClassList();
    // SetUp gives "Staff" to the editor account; without it in the list the selection below would
    // prove nothing.
    ASSERT_TRUE(classes.contains("Staff"));

    useRecord(true, "Staff");
    ArticleProperties dialog;
    EXPECT_EQ(caption(dialog.lblKeyClass()), "Class:");
    EXPECT_EQ(items(dialog.lstClass()), classes);
    EXPECT_EQ(dialog.classOrKey(), "Staff");

    // A class the host does not list leaves the dialog without a selection, whereas an unknown key
    // such as "Secret" is added to its list.
    useRecord(true, "Gone");
    ArticleProperties unknown;
    EXPECT_EQ(unknown.lstClass()->currentIndex(), -1);

    // By Key and back to By Class: the class list without a selection, so a save
    // would store a blank class.
    useRecord(false, "Blue");
    ArticleProperties switched;
    EXPECT_EQ(switched.classOrKey(), "Blue");
    QTest::mouseClick(switched.optClass(), Qt::LeftButton);
    EXPECT_TRUE(switched.restrictByClass());
    EXPECT_EQ(items(switched.lstClass()), classes);
    EXPECT_EQ(switched.lstClass()->currentIndex(), -1);
    EXPECT_EQ(switched.classOrKey(), "");
}

TEST_F(Properties, DaysTakeOnlyOneTo365)
{
    signIn("editor");
    useRecord(true, "");
    ArticleProperties dialog;
    EXPECT_EQ(dialog.daysText(), "30");
    dialog.show();
    // A bad entry empties the field instead of keeping the part that was valid: after "366"
    // neither "36" nor "366" is left, and "12a" does not leave "12".
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"0", ""}, {"366", ""}, {"12a", ""}, {"1", "1"}, {"365", "365"}};
    for (const auto& c : cases) {
        dialog.txtDays()->clear();
        QTest::keyClicks(dialog.txtDays(), c.typed);
        EXPECT_EQ(dialog.daysText(), c.kept) << c.typed;
    }

    // 400 is above the highest allowed value, so the field starts blank. Making the dialog does
    // not write back to the record.
    useRecord(true, "", 400);
    ArticleProperties outOfRange;
    EXPECT_EQ(outOfRange.daysText(), "");
    EXPECT_EQ(ArticleRecord.Days, 400) << "the record keeps its value";
}

TEST_F(Properties, PermanentGreysTheDaysAndEveryChangeUnsaves)
{
    signIn("editor");
    useRecord(true, "");
    ArticleProperties dialog;
    // Set after the dialog is made, so that filling the fields cannot be what turns it false.
    ArticleSaved = true;
    dialog.chkPermanent()->click();
    EXPECT_FALSE(ArticleSaved);
    EXPECT_FALSE(dialog.txtDays()->isEnabled());
    // The grey is set as the label's own text colour, so the palette is checked and not the
    // enabled state.
    EXPECT_EQ(dialog.lblDays()->palette().color(QPalette::WindowText), QColor(128, 128, 128));
    dialog.chkPermanent()->click();
    EXPECT_TRUE(dialog.txtDays()->isEnabled());
    EXPECT_EQ(dialog.lblDays()->palette().color(QPalette::WindowText), QColor(Qt::black));

    // The clicks above have cleared the flag, so it is set again to test the topic field by
    // itself.
    ArticleSaved = true;
    QTest::keyClicks(dialog.txtTopic(), "!");
    EXPECT_FALSE(ArticleSaved);
}

TEST_F(Properties, OkNeedsATopic)
{
    signIn("editor");
    useRecord(true, "");
    // Replaces the topic useRecord has just set, as OK would otherwise close the dialog at once.
    ArticleRecord.Topic = "";
    ArticleProperties dialog;
    dialog.show();
    {
        // The watcher lives only for this click; the second attempt, with a topic, is expected to
        // bring no message.
        MessageBoxWatcher boxes;
        dialog.cmdOk()->click();
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_EQ(boxes.shown()[0].text, "You must have a topic for this article!");
        EXPECT_EQ(boxes.shown()[0].title, "Article Properties");
        EXPECT_EQ(boxes.shown()[0].icon, 3);
    }
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClicks(dialog.txtTopic(), "Hours");
    // Return in the topic field does the work of OK, and closes the dialog now that there is a
    // topic.
    QTest::keyClick(dialog.txtTopic(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.topic(), "Hours");
}

TEST_F(Properties, TheSysopsKeyHasNoBlanks)
{
    signIn("sysop");
    useRecord(false, "");
    ArticleProperties dialog;
    dialog.show();
    dialog.lstKeyCombo()->setFocus();
    // Seven keys are typed and six characters stay: the blank is dropped and the letters after it
    // are still taken.
    QTest::keyClicks(dialog.lstKeyCombo()->lineEdit(), "new key");
    EXPECT_EQ(dialog.classOrKey(), "newkey");
}

}  // namespace
