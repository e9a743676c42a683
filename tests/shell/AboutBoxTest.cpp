// SPDX-License-Identifier: GPL-3.0-or-later
// The about box: its exact caption, its fixed frame, and Enter and Esc closing it.
#include "shell/AboutBox.h"
#include "shell/MdiMain.h"

#include "platform/winsys/SystemMenu.h"

#include <QAction>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Builds the about box alone to check its texts and frame, then opens it from the frame window's
// menu and closes it in three ways.
TEST(AboutBox, NamesTheProgramAndItsVersionInAFixedFrame)
{
    AboutBox box;
    EXPECT_EQ(box.objectName(), "frmAbout");
    EXPECT_EQ(box.windowTitle(), "About Quillpost (v2.00D)");
    // Move is the only system menu entry, so sizing, minimizing and maximizing are not offered.
    EXPECT_EQ(winsys::systemMenuItems(&box), winsys::SystemMenuItems(winsys::SystemMenuItem::Move));
    EXPECT_EQ(box.command1()->text(), "&OK");
    EXPECT_TRUE(box.command1()->isDefault());
}

TEST(AboutBox, EnterEscAndOkCloseIt)
{
    // Zero stands for a click on OK; each pass gets a new frame window.
    for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape), 0}) {
        MdiMain frame;
        frame.findChild<QAction*>("mnuAbout")->trigger();
        // The pointer becomes null only when the box is deleted, so hiding it would not satisfy
        // the wait below.
        QPointer<AboutBox> box = frame.aboutBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(box->isModal());  // the other windows go on working
        if (key != 0)
            QTest::keyClick(box->focusWidget() ? box->focusWidget() : box.data(), Qt::Key(key));
        else
            QTest::mouseClick(box->command1(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return box.isNull(); })) << key;
    }
}

}  // namespace
