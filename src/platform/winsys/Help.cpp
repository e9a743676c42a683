// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/Help.h"

#include "platform/winsys/FocusReturn.h"
#include "platform/winsys/HelpFile.h"
#include "platform/winsys/HelpSearchDialog.h"
#include "platform/winsys/HelpViewer.h"

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace winsys {
namespace {

// Serves help requests through a single viewer window that later requests reuse. WinHelp picks the
// action for a command; viewerFor opens the help file, puts it into the viewer and brings that
// window forward, or reports the error and returns null. The viewer is held in a QPointer, which
// turns null when the window is destroyed, so the next request creates a new one.
QPointer<HelpViewer>& theViewer()
{
    static QPointer<HelpViewer> viewer;
    return viewer;
}

void reportUnreadable(QWidget* owner, const QString& why)
{
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Help"), why, QMessageBox::Ok, owner);
    // show() returns at once, so the box must delete itself when closed.
    box->setObjectName("helpError");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

HelpViewer* viewerFor(QWidget* owner, const QString& helpFile)
{
    QString error;
    // The file is opened before the viewer is touched: if that fails, a viewer already open keeps
    // its present file.
    std::optional<HelpFile> file = HelpFile::open(helpFile, helpDirectory(), &error);
    if (!file) {
        reportUnreadable(owner, error);
        return nullptr;
    }
    // Must be taken before the viewer is shown and activated, or it would remember the viewer
    // instead of the window that asked.
    const FocusReturn asking;
    QPointer<HelpViewer>& viewer = theViewer();
    if (viewer)
        viewer->setHelpFile(std::move(*file));
    else
        viewer = new HelpViewer(std::move(*file));
    const auto isHelp = [&](const QWidget* window) {
        return window && (window == viewer || viewer->isAncestorOf(window));
    };
    // A request made while the viewer itself is active keeps the window remembered earlier.
    if (!isHelp(asking.window()))
        viewer->setAskedFrom(asking);
    QWidget* modal = QApplication::activeModalWidget();
    viewer->standOver(modal && !isHelp(modal) ? modal : nullptr);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
    return viewer;
}

}  // namespace

QString helpDirectory()
{
    const QByteArray fromEnvironment = qgetenv("QUILLPOST_HELP_DIR");
    // A variable set to nothing counts as unset.
    if (!fromEnvironment.isEmpty())
        return QString::fromLocal8Bit(fromEnvironment);
    // An installed program finds its help under its own prefix; one run from the
    // build tree finds none there and reads the source tree's.
    const QString installed =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                        QStringLiteral(QUILLPOST_INSTALLED_HELP_DIR));
    return QFileInfo(installed).isDir() ? installed : QStringLiteral(QUILLPOST_HELP_DIR);
}

void WinHelp(QWidget* owner, const QString& helpFile, int command, const QVariant& data)
{
    switch (command) {
    case HelpQuit:
        if (theViewer())
            theViewer()->close();
        return;
    case HelpContext:
    case HelpSetContents:
    case HelpContextPopup:
        // Data that holds no number converts to 0, the contents topic.
        if (HelpViewer* viewer = viewerFor(owner, helpFile))
            viewer->showContext(data.toInt());
        return;
    case HelpContents:
        if (HelpViewer* viewer = viewerFor(owner, helpFile))
            viewer->showContext(0);
        return;
    case HelpKey:
    case HelpPartialKey:
        if (HelpViewer* viewer = viewerFor(owner, helpFile)) {
            const QString keyword = data.toString().trimmed();
            const auto topics = viewer->helpFile().byKeyword(keyword);
            // Only an exact keyword with a single topic is shown directly. No match, several
            // matches or an empty keyword lead to the search, as does every HelpPartialKey.
            if (command == HelpKey && topics.size() == 1) {
                viewer->showTopic(*topics.front());
                return;
            }
            // A viewer just created has no topic yet; the contents fill it behind the search.
            if (!viewer->currentTopic())
                viewer->showContext(0);
            viewer->openSearch(keyword);
        }
        return;
    default:
        return;  // macros and other commands are not supported
    }
}

}  // namespace winsys
