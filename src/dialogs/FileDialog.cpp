// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/FileDialog.h"

#include "dialogs/CenterWindow.h"
#include "dialogs/FileDialogLists.h"
#include "dialogs/FileDialogWindow.h"
#include "dialogs/FileNameChecks.h"
#include "hostlink/Catalogue.h"
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/hostcli/PathParts.h"
#include "platform/winsys/DialogFrame.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Restores the normal pointer however the run ends.
struct WaitPointer {
    WaitPointer() { FileDialogWindow::showWaitPointer(); }
    // The dialog window also restores the pointer when it appears, so this often comes second; the
    // flag behind restorePointer makes the repeat do nothing.
    ~WaitPointer() { FileDialogWindow::restorePointer(); }
    WaitPointer(const WaitPointer&) = delete;
    WaitPointer& operator=(const WaitPointer&) = delete;
};

// Compares the whole caption, so it has to run before the request's DialogTitle replaces the
// window's own one. Any other caption gives an empty string.
QString kindLetterOf(const QString& caption)
{
    if (caption == QStringLiteral("Open"))
        return QStringLiteral("O");
    if (caption == QStringLiteral("Save As"))
        return QStringLiteral("S");
    if (caption == QStringLiteral("Upload"))
        return QStringLiteral("U");
    if (caption == QStringLiteral("Download As"))
        return QStringLiteral("D");
    return {};
}

// Descriptions and patterns alternate, separated by "|"; a description without a
// pattern gets "".
void fillFileTypes(FileDialogWindow& window)
{
    // Entry i here belongs to row i of filtdescs; prepare and the window's fileTypeChosen use one
    // index for both.
    FilterPatterns.clear();
    QString rest = FileDialogRequest.Filter;
    // Cuts the next item off rest: "Text|*.txt|All|*.*" gives "Text" and leaves "*.txt|All|*.*".
    // Once no bar is left, it returns the remainder and empties rest, which ends the loop below.
    auto take = [&rest] {
        const qsizetype bar = rest.indexOf(u'|');
        const QString item = bar < 0 ? rest : rest.left(bar);
        rest = bar < 0 ? QString() : rest.mid(bar + 1);
        return item;
    };
    // Runs at least once, so even an empty Filter yields one entry and prepare can fall back to
    // index 0.
    do {
        window.filtdescs()->addItem(take());
        FilterPatterns.append(take());
    } while (!rest.isEmpty());
}

bool namesPattern(int nameClass)
{
    return nameClass == NamePattern || nameClass == NamePatternNoDirectory;
}

// Works out the starting directory and pattern from InitDir and FileName, then fills the window.
// It returns false for an unusable FileName before the window is touched.
bool prepare(FileDialogWindow& window)
{
    DialogDirectory = dosfs::currentDirectory();

    QString fileName = FileDialogRequest.FileName;
    // The dot is dropped for the check only; the request's own FileName goes into the name box
    // further down.
    if (fileName.endsWith(u'.'))
        fileName.chop(1);
    const int fileClass = ClassifyName(fileName);
    // ClassifyName leaves its path in the shared CheckedPath, so this one is copied before InitDir
    // is classified.
    const QString filePath = CheckedPath;
    if (fileClass == NameInvalid || fileClass == NameNoDrive)
        return false;
    const int initClass = ClassifyName(FileDialogRequest.InitDir);
    const QString initPath = CheckedPath;

    const bool noTypes = hasFileDialogFlag(FileDialogNoFileTypes);
    // An index past the list shows the first type rather than failing.
    if (!noTypes &&
        (FileDialogRequest.FilterIndex < 0 ||
         FileDialogRequest.FilterIndex >= FilterPatterns.size()))
        FileDialogRequest.FilterIndex = 0;
    QString pattern =
        noTypes ? QStringLiteral("*.*") : FilterPatterns.at(FileDialogRequest.FilterIndex);

    window.useFileList(hasFileDialogFlag(FileDialogMultiSelect));
    if (noTypes)
        window.hideFileTypes();

    // A pattern in InitDir wins over everything in FileName. A plain InitDir sets the directory
    // but still takes FileName's pattern: C:\DOCS with C:\TMP\*.TXT lists *.TXT in C:\DOCS.
    // FileName's directory counts only when InitDir is neither.
    QString directory = DialogDirectory;
    if (namesPattern(initClass)) {
        directory = hostcli::directoryPart(initPath);
        pattern = hostcli::fileNamePart(initPath);
    } else if (initClass == NameDirectory) {
        directory = initPath;
        if (namesPattern(fileClass))
            pattern = hostcli::fileNamePart(filePath);
    } else if (namesPattern(fileClass)) {
        directory = hostcli::directoryPart(filePath);
        pattern = hostcli::fileNamePart(filePath);
    } else if (fileClass == NameDirectory) {
        directory = filePath;
    }

    if (!noTypes)
        window.filtdescs()->setCurrentIndex(FileDialogRequest.FilterIndex);
    // A starting directory that cannot be read leaves the dialog in DialogDirectory.
    if (!window.moveTo(directory, pattern) && !window.moveTo(DialogDirectory, pattern))
        window.moveTo(DialogDirectory.left(3), pattern);

    // Has to follow moveTo, which writes the pattern into the name box.
    if (fileClass == NameNoFile || fileClass == NameReadOnly || fileClass == NameExists)
        window.filename()->setText(FileDialogRequest.FileName);
    window.filename()->selectAll();
    return true;
}

}  // namespace

void RunFileDialog(FileDialogWindow& window, const QString& dialogName)
{
    WaitPointer waitPointer;
    if (!dialogName.isEmpty()) {
        // With a dialog name, the caller's InitDir is replaced in either case: by the stored
        // directory, or by the root of the current drive, such as "C:\".
        const QString remembered = hostlink::readFileDialogDirectory(dialogName);
        FileDialogRequest.InitDir =
            remembered.isEmpty() ? dosfs::currentDirectory().left(3) : remembered;
    }
    DialogCancelled = false;

    window.setKindLetter(kindLetterOf(window.windowTitle()));
    if (!FileDialogRequest.DialogTitle.isEmpty())
        window.setWindowTitle(FileDialogRequest.DialogTitle);
    window.setHelpContext(FileDialogRequest.HelpContext ? FileDialogRequest.HelpContext
                                                        : window.defaultHelpContext());

    if (!hasFileDialogFlag(FileDialogNoFileTypes))
        fillFileTypes(window);
    // Needs the file types filled in first, since prepare picks its pattern from FilterPatterns.
    if (!prepare(window))
        hostcli::hostLibrary().rterr(FileDialogInvalidFileName,
                                     QStringLiteral("Invalid file name!"));

    // The order of these two tests carries the implication along: 8192 alone gains 4096 here and
    // 2048 next, giving 14336.
    if (hasFileDialogFlag(FileDialogPromptCreate))
        FileDialogRequest.Flags |= FileDialogFileMustExist;
    if (hasFileDialogFlag(FileDialogFileMustExist))
        FileDialogRequest.Flags |= FileDialogPathMustExist;

    // QLineEdit also cuts text it already holds to the new limit, so this affects the name set by
    // prepare.
    if (FileDialogRequest.MaxFileSize > 0)
        window.filename()->setMaxLength(FileDialogRequest.MaxFileSize);
    winsys::setFixedDialogFrame(&window,
                                winsys::SystemMenuItem::Move | winsys::SystemMenuItem::Close);
    CenterWindow(&window, nullptr);

    window.exec();

    if (DialogCancelled && FileDialogRequest.CancelError)
        hostcli::hostLibrary().rterr(FileDialogCancelSelected,
                                     QStringLiteral("Cancel was selected."));
    if (dialogName.isEmpty() || FileDialogRequest.FileName.isEmpty() || DialogCancelled)
        return;
    const QString& chosen = FileDialogRequest.FileName;
    QString directory;
    // A blank marks a list of names led by their directory: "C:\DOCS A.TXT B.TXT" stores
    // "C:\DOCS\".
    if (chosen.contains(u' ')) {
        directory = chosen.section(u' ', 0, 0);
        if (!directory.endsWith(u'\\'))
            directory += u'\\';
    } else {
        // Cutting the title off the end leaves the closing backslash: "C:\DOCS\A.TXT" less 5
        // characters is "C:\DOCS\".
        directory = chosen.left(chosen.size() - FileDialogRequest.FileTitle.size());
    }
    hostlink::writeFileDialogDirectory(dialogName, directory);
}
