// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/FileNameChecks.h"

#include "dialogs/FileDialogLists.h"
#include "dialogs/FileDialogRequest.h"
#include "dialogs/FileDialogWindow.h"
#include "dialogs/MessageBox.h"
#include "dialogs/TextUtilities.h"
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/PathParts.h"

#include <QLineEdit>

// Turns what the user typed in a file dialog's name box into a full path, a class and a decision.
// AcceptTypedName drives this: the name may gain an extension, decide picks the single or the list
// rule, and the class from ClassifyName then leads to a message, a question, a move of the lists
// or acceptance. ClassifyName leaves the full path in the shared CheckedPath, which the messages
// and the result read, so a further call replaces it. The marker, one null character, keeps an
// unreadable drive apart from the empty CheckedPath of a name that broke the rule.
const QString kInvalidPathMarker = QString(QChar(0));

namespace {

const QString kBreak = QStringLiteral("\r\n");
constexpr int kMessageStyle = msgbox::OkOnly + msgbox::IconExclamation;
// 4 + 48 + 256 = 308. The second button, No, is the default, so Enter alone does not agree to
// overwriting a file.
constexpr int kReplaceStyle = msgbox::YesNo + msgbox::IconExclamation + msgbox::DefaultButton2;
constexpr int kCreateStyle = msgbox::YesNo + msgbox::IconQuestion;

using hostcli::directoryPart;
using hostcli::fileNamePart;

bool isSlash(QChar c)
{
    return c == u'\\' || c == u'/';
}
bool hasWildcard(const QString& text)
{
    return text.contains(u'*') || text.contains(u'?');
}

// The full path of a typed name: a drive named in front is examined and its current
// directory is the base, otherwise the base is DialogDirectory.
QString fullPath(QString name)
{
    QString drivePart;
    QString base;
    // Without a colon in second place this is a null character, which fails the letter test and
    // leads to the DialogDirectory branch.
    const QChar letter = name.size() >= 2 && name[1] == u':' ? name[0].toLower() : QChar();
    if (letter >= u'a' && letter <= u'z') {
        if (!dosfs::isReadable(letter))
            return kInvalidPathMarker;
        // "C:\" has to leave here: the steps below would drop its slash and end in the drive's
        // current directory instead of the root.
        if (name.size() == 3 && isSlash(name[2]))
            return name;
        if (name.size() == 3 && name[2] == u'.')
            return dosfs::currentDirectory(letter);
        drivePart = name.left(2);
        base = dosfs::currentDirectory(letter);
        name = name.mid(2);
    } else {
        base = DialogDirectory.isEmpty() ? dosfs::currentDirectory() : DialogDirectory;
        drivePart = base.left(2);
        // A lone slash is the root, as "C:\" is; dropping it would leave the base.
        if (name.size() == 1 && isSlash(name[0]))
            return drivePart + u'\\';
    }
    // "SUB\" becomes "SUB", so the directory itself is examined. ClassifyName notes the slash
    // before this call.
    if (!name.isEmpty() && isSlash(name.back()))
        name.chop(1);
    // A root base "C:\" becomes "C:", so the separator added below is not doubled.
    if (base.endsWith(u'\\'))
        base.chop(1);
    const QString directory = directoryPart(name);
    const QString file = fileNamePart(name);
    // From the base "C:\DATA", "\A.TXT" gives "C:\A.TXT" and "SUB\A.TXT" gives
    // "C:\DATA\SUB\A.TXT". No separator is put between directory and file, so the directory part
    // must keep its closing slash.
    if (directory.startsWith(u'\\'))
        return drivePart + directory + file;
    // A relative directory part is taken against the base, as a name without one is.
    QString path = drivePart + base.mid(2);
    if (!directory.isEmpty())
        return path + u'\\' + directory + file;
    if (!file.isEmpty())
        path += u'\\' + file;
    return path;
}

bool isOpenOrUpload(const FileDialogWindow& window)
{
    return window.kindLetter() == u'O' || window.kindLetter() == u'U';
}

bool isSaveOrDownload(const FileDialogWindow& window)
{
    return window.kindLetter() == u'S' || window.kindLetter() == u'D';
}

// A type's extension for a name typed without one: "*.txt" gives "txt".
void completeExtension(QString& name)
{
    // ClassifyName comes last because it overwrites CheckedPath and examines the disk. A file that
    // exists under the bare name keeps that name.
    if (fileNamePart(name).contains(u'.') || hasFileDialogFlag(FileDialogNoFileTypes) ||
        !FileDialogRequest.DefaultExt.isEmpty() || ClassifyName(name) != NameNoFile)
        return;
    const QString pattern =
        GetToken(FilterPatterns.value(FileDialogRequest.FilterIndex), 0, QStringLiteral(";"));
    const qsizetype dot = pattern.indexOf(u'.');
    if (dot < 0)
        return;
    const QString extension = pattern.mid(dot + 1);
    // Only the first pattern of the type counts: "*.txt;*.doc" gives "txt". "*.*" adds nothing,
    // and neither does an extension longer than three characters.
    if (!hasWildcard(extension) && !extension.isEmpty() && extension.size() <= 3)
        name += u'.' + extension;
}

// Works on the accepted full path in the request. It adds DefaultExt or else records in
// FileDialogExtensionDiffers whether the name ends differently from it.
void applyDefaultExtension()
{
    QString& fileName = FileDialogRequest.FileName;
    const QString extension = FileDialogRequest.DefaultExt.left(3);
    const bool noDot = !fileNamePart(fileName).contains(u'.');
    // The file is looked up again, so an existing file without an extension is returned under its
    // own name. This call replaces CheckedPath, which is why the caller copies it first.
    if (noDot && !extension.isEmpty() && ClassifyName(fileName) == NameNoFile) {
        fileName += u'.' + extension;
        FileDialogRequest.Flags &= ~FileDialogExtensionDiffers;
    } else if (!fileName.endsWith(u'.') && !EndsWithText(fileName, extension)) {
        // With DefaultExt "txt", "A.DOC" sets the flag and "A.TXT" clears it, as case does not
        // count. An empty DefaultExt matches too and clears it.
        FileDialogRequest.Flags |= FileDialogExtensionDiffers;
    } else {
        FileDialogRequest.Flags &= ~FileDialogExtensionDiffers;
    }
    // "NOTES." is NOTES without an extension: the caller gets the plain name.
    const QString last = fileNamePart(fileName);
    if (last != u'.' && last != QStringLiteral(".."))
        while (fileName.endsWith(u'.'))
            fileName.chop(1);
}

// Handles a name that exists as a file. The read-only refusal comes before the replace question,
// so the user is not asked about a file that is then refused.
bool existingFileDecision(const FileDialogWindow& window, int nameClass)
{
    const QString title = window.windowTitle();
    if (nameClass == NameReadOnly && hasFileDialogFlag(FileDialogNoReadOnly)) {
        ShowFileError(NameReadOnly, CheckedPath, title);
        return false;
    }
    if (isOpenOrUpload(window) || !hasFileDialogFlag(FileDialogPromptReplace))
        return true;
    return ConfirmFileAction(FileQuestion::Replace, CheckedPath, title);
}

// Decides about one name: true accepts it, false keeps the dialog open. ClassifyName runs in the
// switch head, so CheckedPath is current in the cases below.
bool singleDecision(FileDialogWindow& window, const QString& name)
{
    const QString title = window.windowTitle();
    switch (const int nameClass = ClassifyName(name)) {
    case NameInvalid:
        // The typed name is shown here because CheckedPath is still empty when the name rule was
        // broken.
        ShowFileError(NameInvalid, name, title);
        return false;
    case NameNoDrive:
        ShowFileError(NameNoDrive, name.left(2), title);
        return false;
    case NamePattern:
    case NamePatternNoDirectory:
        // A pattern asks for a listing and chooses no file: "C:\DATA\*.TXT" moves the lists to
        // DATA and puts *.TXT in the name box. The result is false even when the move succeeds.
        if (!window.moveTo(directoryPart(CheckedPath), fileNamePart(CheckedPath)))
            ShowFileError(NameNoPath, CheckedPath, title);
        return false;
    case NameNoPath:
        if (!hasFileDialogFlag(FileDialogPathMustExist))
            return true;
        ShowFileError(NameNoPath, CheckedPath, title);
        return false;
    case NameNoFile:
        // A missing file is normal when saving or downloading. For Open and Upload it is accepted
        // too, unless FileDialogFileMustExist is set.
        if (!isOpenOrUpload(window) || !hasFileDialogFlag(FileDialogFileMustExist))
            return true;
        if (hasFileDialogFlag(FileDialogPromptCreate))
            return ConfirmFileAction(FileQuestion::Create, CheckedPath, title);
        ShowFileError(NameNoFile, CheckedPath, title);
        return false;
    case NameDirectory:
        if (!window.moveTo(CheckedPath, QStringLiteral("*.*")))
            ShowFileError(NameDirectory, CheckedPath, title);
        return false;
    default:
        return existingFileDecision(window, nameClass);
    }
}

// The first refused name, or the first No, rejects the whole list. Unlike in singleDecision,
// patterns and directories do not move the lists.
bool listDecision(const FileDialogWindow& window, const QStringList& names)
{
    const QString title = window.windowTitle();
    for (const QString& name : names) {
        const int nameClass = ClassifyName(name);
        // -1 means no refusal, since 0 is already the class NameInvalid.
        int refusal = -1;
        switch (nameClass) {
        case NameNoDrive:
            ShowFileError(NameNoDrive, name.left(2), title);
            return false;
        case NameInvalid:
            ShowFileError(NameInvalid, name, title);
            return false;
        case NamePattern:
        case NamePatternNoDirectory:
        case NameNoPath:
            if (hasFileDialogFlag(FileDialogPathMustExist))
                refusal = NameNoPath;
            break;
        case NameNoFile:
            if (isOpenOrUpload(window) && hasFileDialogFlag(FileDialogFileMustExist))
                refusal = NameNoFile;
            break;
        case NameDirectory:
            refusal = NameDirectory;
            break;
        case NameReadOnly:
            if (hasFileDialogFlag(FileDialogNoReadOnly))
                refusal = NameReadOnly;
            break;
        case NameExists:
            if (isSaveOrDownload(window) && hasFileDialogFlag(FileDialogPromptReplace) &&
                !ConfirmFileAction(FileQuestion::Replace,
                                   dosfs::joinPath(window.currentFileList()->path(), name), title))
                return false;
            break;
        default:
            break;
        }
        if (refusal >= 0) {
            ShowFileError(refusal, CheckedPath, title);
            return false;
        }
    }
    return true;
}

bool decide(FileDialogWindow& window, const QString& name)
{
    if (hasFileDialogFlag(FileDialogMultiSelect)) {
        // "A.TXT B.TXT" gives two names. Fewer than two fall through to the single rule with the
        // text unsplit.
        const QStringList names = name.split(u' ', Qt::SkipEmptyParts);
        if (names.size() >= 2)
            return listDecision(window, names);
    }
    return singleDecision(window, name);
}

QString withoutTrailingBlanks(QString text)
{
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

}  // namespace

std::int16_t ClassifyName(const QString& name)
{
    // Cleared first, so an early return cannot leave the path of a previous name behind.
    CheckedPath.clear();
    if (name.isEmpty())
        return NameNoPath;
    if (!hasFileDialogFlag(FileDialogNoValidate)) {
        // IsValidPath cuts trailing blanks from its argument, so it works on a copy.
        QString path = name;
        if (!IsValidPath(path, true))
            return NameInvalid;
    }
    // Read before fullPath drops the slash: a missing "SUB\" was meant as a directory and becomes
    // NameNoPath, while a missing "SUB" becomes NameNoFile.
    const bool endsInSlash = isSlash(name.back());
    CheckedPath = fullPath(name);
    if (CheckedPath == kInvalidPathMarker)
        return NameNoDrive;

    // Patterns are settled before the lookup below, which is for one actual file or directory.
    if (hasWildcard(fileNamePart(CheckedPath))) {
        const dosfs::Attributes directory = dosfs::attributes(directoryPart(CheckedPath));
        return directory.ok() && directory.directory ? NamePattern : NamePatternNoDirectory;
    }
    const dosfs::Attributes attributes = dosfs::attributes(CheckedPath);
    switch (attributes.failure) {
    case dosfs::Failure::FileNotFound:
        return endsInSlash ? NameNoPath : NameNoFile;
    case dosfs::Failure::PathNotFound:
        return NameNoPath;
    case dosfs::Failure::Other:
        return NameInvalid;
    case dosfs::Failure::None:
        break;
    }
    if (attributes.directory)
        return NameDirectory;
    return attributes.readOnly ? NameReadOnly : NameExists;
}

void AcceptTypedName(FileDialogWindow& window)
{
    QString name = withoutTrailingBlanks(window.filename()->text());
    if (name.isEmpty())
        return;
    completeExtension(name);
    // Without validation the name goes back as typed, apart from trailing blanks and a completed
    // extension. CheckedPath, DefaultExt and FileTitle play no part.
    if (hasFileDialogFlag(FileDialogNoValidate)) {
        FileDialogRequest.FileName = name;
        window.acceptName();
        return;
    }
    // False also covers a pattern or directory that was opened and a question answered No. The
    // name is selected so that typing replaces it.
    if (!decide(window, name)) {
        window.selectName();
        return;
    }
    // A blank can only mean an accepted list here, as the single rule refuses names with one. The
    // result is the directory followed by the names, such as "C:\DATA A.TXT B.TXT".
    if (name.contains(u' ')) {
        FileDialogRequest.FileName = window.currentFileList()->path() + u' ' + name;
    } else {
        // The order matters: the path is copied before applyDefaultExtension can reclassify, and
        // the title is taken after the extension has been settled.
        FileDialogRequest.FileName = CheckedPath;
        applyDefaultExtension();
        FileDialogRequest.FileTitle = fileNamePart(FileDialogRequest.FileName);
    }
    window.acceptName();
}

void ShowFileError(int nameClass, const QString& name, const QString& title)
{
    // What follows the name in upper case and a line break.
    static const struct {
        int nameClass;
        const char* text;
    } kMessages[] = {
        {NameInvalid, "This filename is not valid."},
        {NameNoPath, "Path does not exist.\r\n\r\nPlease verify that the correct path is given."},
        {NameNoFile,
         "Cannot find this file.\r\n\r\nPlease verify that the correct path and filename are "
         "given."},
        {NameDirectory,
         "Cannot access this file.\r\n\r\nPlease verify security priviledges on the network "
         "drive."},
        {NameReadOnly, "This file exists and is read-only.\r\nUse a different filename."},
    };
    // Kept out of the table because the drive stands inside the sentence, in lower case.
    if (nameClass == NameNoDrive) {
        ShowMessageBox(QStringLiteral("Drive ") + name.left(2).toLower() +
                           QStringLiteral(" does not exist.") + kBreak + kBreak +
                           QStringLiteral("Please verify that the correct drive is given."),
                       kMessageStyle, title);
        return;
    }
    for (const auto& message : kMessages)
        if (message.nameClass == nameClass)
            ShowMessageBox(name.toUpper() + kBreak + QString::fromLatin1(message.text),
                           kMessageStyle, title);
    // Patterns and existing files have no message.
}

// Closing the box without a button counts as a refusal, because the box then returns Cancel and
// only Yes gives true.
bool ConfirmFileAction(FileQuestion question, const QString& name, const QString& title)
{
    const QString head = name.toUpper() + kBreak;
    if (question == FileQuestion::Replace)
        return ShowMessageBox(head + QStringLiteral("This file already exists.") + kBreak + kBreak +
                                  QStringLiteral("Replace existing file?"),
                              kReplaceStyle, title) == msgbox::Yes;
    return ShowMessageBox(head + QStringLiteral("This file does not exist.") + kBreak + kBreak +
                              QStringLiteral("Create the file?"),
                          kCreateStyle, title) == msgbox::Yes;
}
