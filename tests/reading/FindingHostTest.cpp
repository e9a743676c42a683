// SPDX-License-Identifier: GPL-3.0-or-later
// File > Find Article against a real host: the dialog from the keyboard, the
// browser showing what was found under its caption, and Article Browser showing
// the whole list again.
#include "ReadingSupport.h"

#include "reading/ArticleBrowser.h"
#include "reading/FindArticleDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace readingtest;

namespace {

using Finding = ReadingOnHost;

bool unreadMarked(const ArticleBrowser& browser, int row)
{
    return !browser.lstArticles()->item(row)->data(Qt::DecorationRole).value<QPixmap>().isNull();
}

QString line(int number, const QString& topic)
{
    return QStringLiteral(" %1\t%2").arg(number).arg(topic, -40);
}

TEST_F(Finding, TheBrowserShowsWhatTheHostFindsUnderACaptionThatSaysSo)
{
    add({"Phone list", {}, "Call the meeting room on 4."});
    add({"Staff meeting", {}, "Not for readers.", "Staff"});
    add({"Spring meeting agenda", {}, "Bring a cake."});
    add({"Opening hours", {}, "Nine to five."});
    startProgram();
    ASSERT_NE(view(0), nullptr);  // the phone list is read
    newCommands();

    bool findOffered = true;
    bool offeredWithoutPlaces = true;
    whenModal<FindArticleDialog>([&](FindArticleDialog& dialog) {
        findOffered = dialog.cmdFind()->isEnabled();
        dialog.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClicks(dialog.txtWords(), QStringLiteral(" MEETING "));
        // Every place unticked from the keyboard (Tab, Space), then two ticked again.
        auto press = [&](Qt::Key key) { QTest::keyClick(dialog.focusWidget(), key); };
        for (int box = 0; box < 3; ++box) {
            press(Qt::Key_Tab);
            press(Qt::Key_Space);
        }
        offeredWithoutPlaces = dialog.cmdFind()->isEnabled();
        press(Qt::Key_Space);  // Text
        for (int back = 0; back < 2; ++back)
            press(Qt::Key_Backtab);
        press(Qt::Key_Space);  // Topic
        press(Qt::Key_Backtab);
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return);
    });
    const int ends = listEnds_;
    frame_->findChild<QAction*>("mnuFind")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listEnds_ > ends; }, 20000));
    EXPECT_FALSE(findOffered);
    EXPECT_FALSE(offeredWithoutPlaces);

    ArticleBrowser* browser = frame_->articleBrowser();
    EXPECT_EQ(newCommands(), QStringList({"sau:findarticle 5 MEETING"}));
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("Browser \u2014 2 found for \"MEETING\""));
    // A match in the topic first; the staff's article is never found by a reader.
    EXPECT_EQ(browserLines(),
              QStringList({line(3, "Spring meeting agenda"), line(1, "Phone list")}));
    EXPECT_TRUE(unreadMarked(*browser, 0));
    EXPECT_FALSE(unreadMarked(*browser, 1));

    const int found = listEnds_;
    frame_->findChild<QAction*>("mnuBrowse")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return listEnds_ > found; }, 20000));
    EXPECT_EQ(browser->windowTitle(), QStringLiteral("Browser"));
    EXPECT_EQ(browserLines(),
              QStringList({line(1, "Phone list"), line(3, "Spring meeting agenda"),
                           line(4, "Opening hours")}));
}

}  // namespace
