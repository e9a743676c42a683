// SPDX-License-Identifier: GPL-3.0-or-later
// The frame window as built: menus, images, event source, placement, help.
#include "common/LoadedWindows.h"
#include "common/ShowHelp.h"
#include "shell/MdiMain.h"

#include "platform/hostcli/CallBack.h"
#include "platform/winsys/HelpSearchDialog.h"
#include "platform/winsys/HelpViewer.h"
#include "platform/winsys/Twips.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the frame window right after construction, without loading it or connecting to a host:
// its menus, images, event source and position are looked up by object name or accessor and
// compared with fixed values. The register of loaded windows is tested on plain widgets. The help
// tests write a small help folder, point an environment variable at it, trigger menu items or
// press F1, and read the result from whichever viewer or search dialog is visible. This lookup
// returns null for an unknown name, so callers that may miss must check first.
QAction* item(const MdiMain& window, const char* name)
{
    return window.findChild<QAction*>(QString::fromLatin1(name));
}

TEST(FrameWindow, MenusCarryTheirNamesCaptionsAndShortcuts)
{
    MdiMain window;
    const struct {
        const char* name;
        QMenu* menu;
        int position;
        QString caption;
        QKeySequence shortcut;
    } items[] = {
        {"mnuBrowse", window.fileMenu(), 0, "Article &Browser", QKeySequence(Qt::CTRL | Qt::Key_B)},
        {"mnuFind", window.fileMenu(), 1, "&Find Article\u2026",
         QKeySequence(Qt::CTRL | Qt::Key_F)},
        {"mnuDash", window.fileMenu(), 2, "", {}},
        {"mnuExit", window.fileMenu(), 3, "E&xit Quillpost", QKeySequence(Qt::CTRL | Qt::Key_X)},
        {"mnuContents", window.helpMenu(), 0, "&Contents...", {}},
        {"mnuSearch", window.helpMenu(), 1, "&Search for help on...", {}},
        {"mnuDash3", window.helpMenu(), 2, "", {}},
        {"mnuAbout", window.helpMenu(), 3, "&About...", {}},
    };
    // Position is looked up by action, so an item that exists but sits in another menu gives -1
    // and fails. An empty caption in the table marks a separator.
    for (const auto& expected : items) {
        QAction* action = item(window, expected.name);
        ASSERT_NE(action, nullptr) << expected.name;
        EXPECT_EQ(expected.menu->actions().indexOf(action), expected.position) << expected.name;
        EXPECT_EQ(action->text(), expected.caption) << expected.name;
        EXPECT_EQ(action->shortcut(), expected.shortcut) << expected.name;
        EXPECT_EQ(action->isSeparator(), expected.caption.isEmpty()) << expected.name;
    }
    const QList<QAction*> bar = window.menuBar()->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->text(), "&File");
    EXPECT_EQ(bar[1]->text(), "&Edit");
    EXPECT_EQ(bar[1]->menu(), window.editMenu());
    EXPECT_EQ(window.editMenu()->objectName(), "mnuEdit");
    EXPECT_EQ(bar[2]->text(), "&Help");
    EXPECT_FALSE(window.editMenu()->menuAction()->isVisible());  // until the host says "Yes"
}

TEST(FrameWindow, CaptionIconImagesAndEventSource)
{
    MdiMain window;
    EXPECT_EQ(window.objectName(), "mdiMain");
    EXPECT_EQ(window.windowTitle(), "Quillpost");
    EXPECT_FALSE(window.windowIcon().pixmap(32, 32).isNull());

    auto* picFlash = window.findChild<QLabel*>("picFlash");
    auto* picNone = window.findChild<QLabel*>("picNone");
    ASSERT_NE(picFlash, nullptr);
    ASSERT_NE(picNone, nullptr);
    // The accessors must return the very labels that carry these object names, not merely similar
    // ones.
    EXPECT_EQ(window.picFlash(), picFlash);
    EXPECT_EQ(window.picNone(), picNone);
    EXPECT_EQ(picFlash->pixmap().size(), QSize(14, 14));
    EXPECT_TRUE(picNone->pixmap().isNull());
    EXPECT_NE(window.findChild<QWidget*>("Panel3D1"), nullptr);

    hostcli::CallBack* source = window.findChild<hostcli::CallBack*>("CallBack1");
    ASSERT_NE(source, nullptr);
    // Looking the identity up again must lead back to the same object, since a host event is
    // addressed by that number.
    EXPECT_EQ(hostcli::CallBack::find(source->identity()), source);
}

TEST(FrameWindow, InitialPlacementInTwips)
{
    MdiMain window;
    const winsys::TwipsRect rect = winsys::twipsRect(&window);
    // At 96 dpi a pixel is 1440 / 96 = 15 twips, and 540 twips are exactly 36 pixels. At other
    // resolutions the values may fall between pixels, hence the tolerance.
    const float tolerance = winsys::twipsPerPixelX();  // one pixel of rounding
    EXPECT_NEAR(rect.left, 540, tolerance);
    EXPECT_NEAR(rect.top, 1650, tolerance);
    EXPECT_NEAR(rect.width, 5895, tolerance);
    EXPECT_NEAR(rect.height, 4425, tolerance);
}

TEST(LoadedWindows, KnowsWindowsByIdentityAndName)
{
    auto window = std::make_unique<QWidget>();
    window->setObjectName("frmEditArticle");
    auto* control = new QWidget(window.get());
    EXPECT_TRUE(IsWindowLoaded(window.get()));
    EXPECT_FALSE(IsWindowLoaded(control));  // a control is no window
    EXPECT_EQ(FindLoadedWindow("frmEditArticle"), window.get());
    // Keeps only the address of a widget about to be deleted. IsWindowLoaded may compare such a
    // pointer but must not follow it.
    const QWidget* gone = window.get();
    window.reset();
    EXPECT_FALSE(IsWindowLoaded(gone));
    EXPECT_EQ(FindLoadedWindow("frmEditArticle"), nullptr);
    EXPECT_FALSE(IsWindowLoaded(nullptr));
}

// A help file with a contents topic and two numbered topics.
class HelpMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(help_.isValid());
        QDir(help_.path()).mkdir("qlpst202");
        const QDir dir(help_.filePath("qlpst202"));
        // Each topic row begins with its context number, the value that SetHelpContext takes and
        // shownContext reports.
        write(dir.filePath("topics.tsv"),
              "!title Quillpost Help\n0\tcontents.md\tContents\tcontents\n"
              "20\tmenus.md\tMenus\tmenus;exit\n30\twindow.md\tThe frame\tframe\n");
        for (const char* topic : {"contents.md", "menus.md", "window.md"})
            write(dir.filePath(topic), QByteArray("# ") + topic + "\n\nText.\n");
        // The window is a member and so is built before SetUp runs; the folder therefore only has
        // to be known when help is asked for. Each test sets its own folder again.
        qputenv("QUILLPOST_HELP_DIR", help_.path().toLocal8Bit());
    }

    static void write(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Searches the top-level widgets because the window hands out no viewer, and skips hidden ones
    // so that a closed viewer does not count as shown.
    static winsys::HelpViewer* viewer()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = dynamic_cast<winsys::HelpViewer*>(widget);
                found && found->isVisible())
                return found;
        return nullptr;
    }

    static int shownContext()
    {
        winsys::HelpViewer* shown = viewer();
        // Absence is -1 because 0 is a real context, that of the contents topic.
        return shown && shown->currentTopic() ? shown->currentTopic()->context : -1;
    }

    // Declared before the window so that it is destroyed after it, and the help files outlive the
    // window that shows them.
    QTemporaryDir help_;
    MdiMain window_;
};

// Contexts are added from the outside in and none is removed, so each step shows that the nearer
// one wins: 0, then 30 from the window, then 20 from the item.
TEST_F(HelpMenu, ContentsAsksForTheItemsContextThenTheWindowsThenZero)
{
    QAction* contents = item(window_, "mnuContents");
    contents->trigger();
    EXPECT_EQ(shownContext(), 0);

    SetHelpContext(&window_, 30);
    contents->trigger();
    EXPECT_EQ(shownContext(), 30);

    SetHelpContext(contents, 20);
    contents->trigger();
    EXPECT_EQ(shownContext(), 20);
}

TEST_F(HelpMenu, F1ShowsTheTopicOfTheFocusedWindowOrTheContents)
{
    window_.show();
    window_.activateWindow();
    // Keyboard focus needs an active window; without this wait the F1 key could arrive before the
    // line edit has the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    auto* form = new QWidget;
    auto* control = new QLineEdit(form);
    window_.mdiArea()->addSubWindow(form)->show();
    control->setFocus();
    QTest::keyClick(control, Qt::Key_F1);
    EXPECT_EQ(shownContext(), 0);  // nothing around the focus carries a context

    // The focus stays in the line edit, so 30 can only be found by going outwards from it to the
    // form.
    SetHelpContext(form, 30);
    QTest::keyClick(control, Qt::Key_F1);
    EXPECT_EQ(shownContext(), 30);
    SetHelpContext(control, 20);
    QTest::keyClick(control, Qt::Key_F1);
    EXPECT_EQ(shownContext(), 20);
}

TEST_F(HelpMenu, SearchOpensTheKeywordSearchWithAnEmptyKeyword)
{
    item(window_, "mnuSearch")->trigger();
    winsys::HelpSearchDialog* search = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* found = dynamic_cast<winsys::HelpSearchDialog*>(widget);
            found && found->isVisible())
            search = found;
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->keywordEdit()->text(), "");
}

}  // namespace
