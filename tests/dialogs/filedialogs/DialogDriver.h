// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the real file dialog windows offscreen: a fresh drive tree under C: and a
// temporary H:, a clean request record, message boxes answered as they appear, and
// RunFileDialog with steps that run inside the dialog's modal loop.
#pragma once

#include "dialogs/FileDialog.h"
#include "dialogs/FileDialogLists.h"
#include "dialogs/FileDialogWindow.h"
#include "dialogs/FileNameChecks.h"
#include "dialogs/MessageBox.h"
#include "dialogs/qlfdlgd.h"
#include "dialogs/qlfdlgo.h"
#include "dialogs/qlfdlgu.h"
#include "dialogs/qlmsgbx.h"
#include "platform/dosfs/DosFs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[';
    for (const QString& text : list)
        *out << (&text == &list.front() ? "" : ", ") << '"' << text.toStdString() << '"';
    *out << ']';
}

namespace filedialogtest {

// A message as the user saw it: its lines joined by blanks.
struct ShownMessage {
    QString title;
    QString text;
    QStringList lines;  // as printed
    int defaultButton = 0;  // its result number
    int icon = 0;  // 1 stop, 2 question, 3 exclamation, 4 information
};

// The text of a message or question with its line breaks as blanks, to compare
// with what a box shows however it wrapped.
inline QString flat(const QString& text)
{
    return QString(text).replace(QStringLiteral("\r\n"), QStringLiteral(" ")).simplified();
}

// Answers every message box shown while it lives: the next scripted button, or the
// box's default button when none is left.
class MessageBoxAnswerer : public QObject {
public:
    MessageBoxAnswerer() { qApp->installEventFilter(this); }
    ~MessageBoxAnswerer() override { qApp->removeEventFilter(this); }

    std::deque<int> answers;
    std::vector<ShownMessage> shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = event->type() == QEvent::Show ? dynamic_cast<qlmsgbx*>(watched) : nullptr;
        if (!box)
            return false;
        ShownMessage message{box->windowTitle(), box->msgtext()->lines().join(u' ').simplified(),
                             box->msgtext()->lines()};
        for (int number = 1; number <= 7; ++number)
            if (box->button(number) == box->defaultButton())
                message.defaultButton = number;
        for (int index = 1; index <= 4; ++index)
            if (!box->msgicon(index)->isHidden())
                message.icon = index;
        shown.push_back(message);
        QPushButton* button = box->defaultButton();
        if (!answers.empty()) {
            button = box->button(answers.front());
            answers.pop_front();
        }
        QTimer::singleShot(0, button, &QPushButton::click);
        return false;
    }
};

class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        dosfs::resetDrives();
        ASSERT_TRUE(QDir().mkpath(temp.path() + "/home"));
        dosfs::mapDrive(u'H', temp.path() + "/home", false);
    }
    void TearDown() override { dosfs::resetDrives(); }

    // Creates a file, and the directories on its way, at a DOS path.
    static void file(const QString& dosPath)
    {
        const QString native = dosfs::toNativePath(dosPath).value();
        QDir().mkpath(QFileInfo(native).path());
        QFile f(native);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    static void directory(const QString& dosPath)
    {
        ASSERT_TRUE(QDir().mkpath(dosfs::toNativePath(dosPath).value()));
    }
    static void makeReadOnly(const QString& dosPath)
    {
        ASSERT_TRUE(QFile::setPermissions(dosfs::toNativePath(dosPath).value(),
                                          QFile::ReadOwner | QFile::ReadGroup));
    }

    // Runs the dialog; steps run once it is shown. A window still open after them is
    // cancelled, as a user would close it.
    static void run(FileDialogWindow& window, const QString& dialogName,
                    const std::function<void()>& steps)
    {
        QTimer::singleShot(0, &window, [&window, steps] {
            steps();
            if (window.isVisible())
                window.cancbut()->click();
        });
        RunFileDialog(window, dialogName);
    }

    // Types into the name box and presses the action button.
    static void type(FileDialogWindow& window, const QString& text)
    {
        window.filename()->setText(text);
        window.actionButton()->click();
    }

    // The three windows by kind letter, and a "Save As" window of the same make.
    static std::unique_ptr<FileDialogWindow> makeWindow(char kind)
    {
        static const FileDialogLayout kSaveAs{
            .windowName = "fdlgsave",
            .caption = "Save As",
            .width = 7335,
            .height = 3360,
            .actionName = "OKBut",
            .actionCaption = "OK",
            .buttonWidth = 1455,
            .typeLabel = "Save File as &Type:",
            .directoryListTop = 405,
            .directoryListHeight = 2055,
            .fileFrameWidth = 2640,
            .fileFrameHeight = 3240,
            .directoryFrameWidth = 2790,
            .directoryFrameHeight = 3240,
            .defaultHelpContext = 0,
        };
        switch (kind) {
        case 'S':
            return std::make_unique<FileDialogWindow>(kSaveAs);
        case 'D':
            return std::make_unique<fdlgdnld>();
        case 'U':
            return std::make_unique<fdlgupld>();
        default:
            return std::make_unique<fdlgopen>();
        }
    }

    QStringList shownTexts() const
    {
        QStringList texts;
        for (const ShownMessage& m : answerer.shown)
            texts << m.text;
        return texts;
    }

    static QStringList listed(const QListWidget* list)
    {
        QStringList names;
        for (int row = 0; row < list->count(); ++row)
            names << list->item(row)->text();
        return names;
    }

    QTemporaryDir temp;
    MessageBoxAnswerer answerer;
};

}  // namespace filedialogtest
