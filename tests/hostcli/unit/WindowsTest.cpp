// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/hostcli/ColorDialog.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/hostcli/LoginDialog.h"
#include "platform/hostcli/ProgressWindow.h"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs action on the modal dialog once it is up.
void whenModal(std::function<void(QDialog&)> action)
{
    // The zero timer fires only once an event loop runs, which is the loop of the modal dialog the
    // caller opens next. So call whenModal before the blocking call, and let action end the
    // dialog, or that call never returns. action is captured by value because whenModal has
    // returned by the time it runs.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        action(*dialog);
    });
}

// Finds one of the colour dialog's own labels by its text. The text goes through Qt's translation
// for QColorDialog first, so the search also works when a translation is loaded. Gives the first
// match, or null when there is none.
QLabel* labelWithText(QWidget& root, const char* text)
{
    const QString wanted = QCoreApplication::translate("QColorDialog", text);
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text() == wanted)
            return label;
    }
    return nullptr;
}

TEST(HostcliColorDialog, FlagsChooseTheStartColourAndHideCustomColours)
{
    struct Case {
        std::int32_t flags;
        bool startsFromRecord;
        bool customShown;
    };
    // An uncommon colour, so a dialog that starts from its own default cannot equal it by chance.
    const QColor start(0x12, 0x34, 0x56);
    // Bit 1 starts the dialog from the record's colour and bit 4 hides the custom colours. 5 is 1
    // + 4 and does both, 0 does neither.
    for (const Case c :
         {Case{0, false, true}, Case{1, true, true}, Case{4, false, false}, Case{5, true, false}}) {
        // The dialog has no parent that would delete it, so the test owns it and frees it after
        // each case.
        std::unique_ptr<QColorDialog> dialog(hostcli::createColorDialog(nullptr, {c.flags, start}));
        dialog->show();
        EXPECT_EQ(dialog->currentColor() == start, c.startsFromRecord) << c.flags;
        QLabel* custom = labelWithText(*dialog, "&Custom colors");
        ASSERT_NE(custom, nullptr);
        EXPECT_EQ(custom->isVisible(), c.customShown) << c.flags;
        // The buddy is the widget the label's shortcut leads to, here the grid of custom colours;
        // it has to come and go with its label.
        EXPECT_EQ(custom->buddy()->isVisible(), c.customShown) << c.flags;
        EXPECT_TRUE(labelWithText(*dialog, "&Basic colors")->isVisible()) << c.flags;
        // The part that defines a custom colour: the spectrum and the values.
        for (QWidget* part : dialog->findChildren<QWidget*>()) {
            // These widget classes are internal to Qt, so they are recognised by class name.
            // Comparing only the end accepts the name with or without a namespace in front.
            const QString name = QString::fromLatin1(part->metaObject()->className());
            if (name.endsWith("QColorPicker") || name.endsWith("QColorShower")) {
                EXPECT_EQ(part->isVisible(), c.customShown) << c.flags << " " << name.toStdString();
            }
        }
        // The program's look: grey, no minimise or maximise.
        EXPECT_EQ(dialog->palette().color(QPalette::Window), QColor(192, 192, 192));
        EXPECT_FALSE(dialog->windowFlags() &
                     (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    }
}

TEST(HostcliColorDialog, ConfirmedChoiceUpdatesTheRecordCancelKeepsIt)
{
    const QColor start(Qt::blue);
    const QColor chosen(0xc0, 0x10, 0x20);
    // 1 + 4 starts from the record's colour and hides the custom colours.
    hostcli::ColorRecord record{1 + 4, start};
    whenModal([chosen](QDialog& dialog) {
        // The cast is unchecked and relies on dlgcolor opening a QColorDialog.
        static_cast<QColorDialog&>(dialog).setCurrentColor(chosen);
        dialog.accept();
    });
    // Blocks until the queued action has accepted the dialog. A result other than zero means
    // confirmed, and the record then holds the new colour.
    EXPECT_NE(hostcli::hostLibrary().dlgcolor(nullptr, record), 0);
    EXPECT_EQ(record.color, chosen);

    whenModal([](QDialog& dialog) {
        // Green is picked before the reject, so a record that still holds the earlier choice shows
        // that a cancelled pick is not written back.
        static_cast<QColorDialog&>(dialog).setCurrentColor(Qt::green);
        dialog.reject();
    });
    EXPECT_EQ(hostcli::hostLibrary().dlgcolor(nullptr, record), 0);
    EXPECT_EQ(record.color, chosen);
}

TEST(HostcliProgressWindow, ShowsBytesPercentageAndOffersCancel)
{
    using Direction = hostcli::ProgressWindow::Direction;
    struct Case {
        Direction direction;
        const char* title;
        const char* done;
    };
    for (const Case& c : {Case{Direction::Upload, "Uploading REPORT.TXT", "waiting for the host"},
                          Case{Direction::Download, "Downloading REPORT.TXT", "received"}}) {
        hostcli::ProgressWindow window(c.direction, QStringLiteral("REPORT.TXT"));
        EXPECT_EQ(window.windowTitle(), QString::fromLatin1(c.title));
        auto* bytesLabel = window.findChild<QLabel*>("lblProgressBytes");
        // No bytes so far and a total of -1: there is nothing to work a percentage from, so the
        // label shows a waiting text in both directions.
        window.setProgress(0, -1);
        EXPECT_EQ(bytesLabel->text(), QStringLiteral("Waiting for the host")) << c.title;

        window.setProgress(250000, 1000000);
        EXPECT_TRUE(window.findChild<QLabel*>("lblProgressFile")->text().contains("REPORT.TXT"));
        EXPECT_EQ(window.findChild<QProgressBar*>("prgTransfer")->text(), QStringLiteral("25%"));
        const QString bytes = bytesLabel->text();
        // The numbers are expected in the form QLocale gives them, so the test follows the digit
        // grouping of the locale it runs in.
        EXPECT_TRUE(bytes.contains(QLocale().toString(250000))) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains(QLocale().toString(1000000))) << bytes.toStdString();
        EXPECT_TRUE(bytes.contains("25%")) << bytes.toStdString();
        // Bar and text say the same, also where Qt's own bar would round up.
        window.setProgress(4199, 10000);
        // 4199 of 10000 is 41.99 percent, which is cut to 41 and not rounded to 42.
        EXPECT_EQ(window.findChild<QProgressBar*>("prgTransfer")->text(), QStringLiteral("41%"));
        EXPECT_TRUE(bytesLabel->text().contains("(41%)")) << bytesLabel->text().toStdString();

        // With all bytes through, the directions differ: an upload still waits for the host's
        // answer, while a download has been received.
        window.setProgress(1000000, 1000000);
        EXPECT_EQ(window.findChild<QProgressBar*>("prgTransfer")->text(), QStringLiteral("100%"));
        EXPECT_TRUE(bytesLabel->text().contains(QLatin1String(c.done))) << c.title;
    }
}

// The only choice is Cancel, by click, Esc or closing the window, and it is taken
// once; the window goes only when dismissed.
TEST(HostcliProgressWindow, CancelByClickEscOrCloseOnce)
{
    enum class Way { Click, Esc, Close };
    for (const Way way : {Way::Click, Way::Esc, Way::Close}) {
        hostcli::ProgressWindow window(hostcli::ProgressWindow::Direction::Download,
                                       QStringLiteral("REPORT.TXT"));
        window.setAttribute(Qt::WA_DeleteOnClose, false);  // it lives on the stack here
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Attached before the first attempt, so the spy counts each signal the two attempts cause.
        QSignalSpy cancelled(&window, &hostcli::ProgressWindow::cancelRequested);
        auto* cancel = window.findChild<QPushButton*>("cmdCancel");
        // The same way is tried twice: the first attempt asks for the cancel, the second must not
        // raise the signal again.
        for (int i = 0; i < 2; ++i) {
            if (way == Way::Esc)
                QTest::keyClick(&window, Qt::Key_Escape);
            else if (way == Way::Close)
                window.close();
            else
                QTest::mouseClick(cancel, Qt::LeftButton);
        }
        EXPECT_EQ(cancelled.count(), 1) << int(way);
        EXPECT_FALSE(cancel->isEnabled());
        // Cancelling only sends a request. Even close() leaves the window up, and dismiss() is
        // what takes it away.
        EXPECT_TRUE(window.isVisible());
        window.dismiss();
        EXPECT_FALSE(window.isVisible());
    }
}

TEST(HostcliLoginDialog, SignInNeedsAccountAndPassword)
{
    hostcli::LoginDialog dialog(QStringLiteral("bbs.example:7878"), true, QStringLiteral("editor"),
                                QStringLiteral("the host refused the sign-in"));
    // isVisible is false for children of a window that is not shown, so the check on lblProblem
    // needs this first.
    dialog.show();
    auto* signIn = dialog.findChild<QPushButton*>("cmdSignIn");
    auto* account = dialog.findChild<QLineEdit*>("txtAccount");
    auto* password = dialog.findChild<QLineEdit*>("txtPassword");
    EXPECT_EQ(account->text(), QStringLiteral("editor"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.findChild<QLabel*>("lblProblem")->isVisible());
    // The account is filled in from the start but the password is empty, and both are needed.
    EXPECT_FALSE(signIn->isEnabled());
    password->setText(QStringLiteral("s3cret"));
    EXPECT_TRUE(signIn->isEnabled());
    // Blanks alone do not count as an account, so the button goes off again although the password
    // is still there.
    account->setText(QStringLiteral("  "));
    EXPECT_FALSE(signIn->isEnabled());
    account->setText(QStringLiteral(" sysop "));
    // account() drops the blanks around the name: " sysop " comes back as "sysop".
    EXPECT_EQ(dialog.account(), QStringLiteral("sysop"));
    EXPECT_EQ(dialog.password(), QStringLiteral("s3cret"));
    EXPECT_FALSE(dialog.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

}  // namespace
