// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/ImportText.h"

#include "authoring/ArticleEditor.h"
#include "authoring/DialogParts.h"
#include "dialogs/FileDialog.h"
#include "dialogs/MessageBox.h"
#include "dialogs/qlfdlgo.h"
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/richtext/TextControl.h"
#include "protocol/Cp1252.h"

#include <QApplication>
#include <QFile>

#include <optional>

namespace {

// The hourglass for the length of the import.
struct WaitPointer {
    // Override cursors form a stack, so each one set needs one restore. The destructor does it on
    // every way out of the scope, and copying is deleted so that it can't happen twice.
    WaitPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitPointer() { QApplication::restoreOverrideCursor(); }
    WaitPointer(const WaitPointer&) = delete;
    WaitPointer& operator=(const WaitPointer&) = delete;
};

struct Failure {
    QString text;
    QString title;
};

// Returns nothing on success, or the message and title for the caller to show.
std::optional<Failure> importInto(richtext::TextControl& control, const QString& path)
{
    const Failure cannotImport{QStringLiteral("Can't import file: ") + path,
                               QStringLiteral("Import File")};
    const auto native = dosfs::toNativePath(path);
    // Compares the last three characters without the dot: notes.rtf and NOTES.RTF both give RTF.
    if (path.right(3).toUpper() == u"RTF") {
        if (!native || !control.loadRtf(*native))
            return cannotImport;
        return std::nullopt;
    }
    QFile file(native.value_or(QString()));
    if (!native || !file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("Can't open file: ") + path, QStringLiteral("Open File")};
    // Blocks of the typing limit: a second block means the file is longer than an
    // article may be, and only the first one is kept.
    int chunks = 0;
    while (!file.atEnd()) {
        const QByteArray block = file.read(ArticleEditor::kTextLimit);
        // An empty read before the end would otherwise loop forever; the error test after the loop
        // reports it.
        if (block.isEmpty())
            break;
        if (++chunks > 1)
            return Failure{QStringLiteral("Import file too large!"), QStringLiteral("Import")};
        // Windows-1252 uses one byte per character, so a block boundary can't split one.
        control.insertText(QString::fromStdString(
            protocol::fromCp1252(std::string_view(block.constData(), block.size()))));
    }
    if (file.error() != QFileDevice::NoError)
        return cannotImport;
    return std::nullopt;
}

}  // namespace

void ImportFile(richtext::TextControl& control, const QString& path)
{
    std::optional<Failure> failure;
    {
        // The inner scope ends before the message box opens, so the normal pointer is back by
        // then.
        WaitPointer wait;
        failure = importInto(control, path);
    }
    if (failure)
        ShowMessageBox(failure->text, msgbox::IconExclamation, failure->title);
    // Done after a failure too, since a file that is too large has already inserted its first
    // block.
    control.redraw();
}

void ImportTextFile(richtext::TextControl& control, QWidget* owner)
{
    fdlgopen dialog(owner);
    if (chooseExistingFile(dialog, QStringLiteral("Insert Text"),
                           QStringLiteral("Text (*.txt)|*.txt|RTF Format (*.rtf)|*.rtf"), 1,
                           QStringLiteral("TextImport")))
        ImportFile(control, FileDialogRequest.FileName);
}
