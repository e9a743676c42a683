// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/SaveArticle.h"

#include "authoring/ArticleEditor.h"
#include "authoring/ArticleProperties.h"
#include "dialogs/MessageBox.h"
#include "hostlink/Catalogue.h"
#include "hostlink/CommandText.h"
#include "platform/dosfs/DosFs.h"
#include "platform/hostcli/HostLibrary.h"
#include "platform/richtext/TextControl.h"
#include "platform/winsys/RuntimeError.h"
#include "reading/ArticleRetrieval.h"
#include "state/ProgramState.h"

#include <QFile>
#include <QLineEdit>
#include <QMetaObject>

#include <limits>

namespace {

// Saves the edited article to the host. SaveCurrentArticle() wraps save(), which checks the topic,
// copies the dialog and text state into ArticleRecord, connects if necessary and then adds or
// modifies the article depending on CurrentArticle. The record goes first, followed by the rich
// text, the plain text and any attachment. Expected failures show a message and return false
// through fail(), while a RuntimeError travels up to SaveCurrentArticle(), which reports it and
// closes the editor's window.
const QString kSaveTitle = QStringLiteral("Save Article");

constexpr int kOverflow = 6;
constexpr int kFileAccessError = 75;

// Returns false in every case, so a caller can report and leave in one statement.
bool fail(const QString& text, const QString& title = kSaveTitle)
{
    ShowMessageBox(text, msgbox::IconExclamation, title);
    return false;
}

}  // namespace

// Overwrites the fields the dialog and the text control supply; others, such as AttachedFile, keep
// their value. An empty days text leaves Days as it was.
void CopyPropertiesIntoRecord(protocol::ArticleRecord& record, const ArticleProperties& dialog,
                              const richtext::TextControl& control)
{
    record.RestrictByClass = dialog.restrictByClass() ? protocol::kTrue : protocol::kFalse;
    record.ClassOrKey = dialog.classOrKey().toStdString();
    record.HasText = control.text().isEmpty() ? protocol::kFalse : protocol::kTrue;
    record.BackColor = colorToRecord(control.backgroundColor());
    record.ShowToCS = dialog.showToCS() ? protocol::kTrue : protocol::kFalse;
    record.ShowToAA = dialog.showToAA() ? protocol::kTrue : protocol::kFalse;
    record.Topic = dialog.topic().toStdString();
    // The dialog admits only 1 to 365 here.
    if (const QString days = dialog.daysText(); !days.isEmpty())
        record.Days = static_cast<std::int16_t>(days.toInt());
    record.Permanent = dialog.permanent() ? protocol::kTrue : protocol::kFalse;
}

namespace {

// Connect() is tried only when there is no connection yet.
bool connectedToHost()
{
    auto& library = hostcli::hostLibrary();
    return library.Connected() == hostcli::kTrue ||
        library.Connect(QStringLiteral("default")) == hostcli::kTrue;
}

// Writes the content to the work file, sends it, and removes the file again
// whatever the reply.
bool uploadRichText(const richtext::TextControl& control, std::int16_t number)
{
    const auto native = dosfs::toNativePath(hostlink::workFileName());
    if (!native || !control.saveRtf(*native)) {
        // A failed write may leave part of a file behind, so it is removed before the error is
        // thrown.
        if (native)
            QFile::remove(*native);
        throw winsys::RuntimeError(kFileAccessError, QStringLiteral("Path/File access error"));
    }
    // The result is kept in a variable so that the file can be removed after the upload has read
    // it and before returning.
    const bool uploaded = hostlink::uploadArticleRtf(number);
    QFile::remove(*native);
    return uploaded;
}

bool sendPlainText(const richtext::TextControl& control, std::int16_t number)
{
    if (hostlink::sendArticleText(number, control.text()))
        return true;
    return fail(QStringLiteral("Error saving article text on server!"));
}

// Needs both a pending upload and a file name in the record; otherwise nothing is sent.
void startAttachment(const ArticleEditor& editor, std::int16_t number)
{
    if (editor.uploadPending() && !ArticleRecord.AttachedFile.isBlank())
        hostlink::startAttachmentUpload(number, AttachmentPath, editor.uploadSource());
}

bool saveNewArticle(ArticleEditor& editor)
{
    richtext::TextControl& control = *editor.textControl();
    const auto added = hostlink::addArticle(ArticleRecord);
    if (!added)
        return fail(QStringLiteral("Error saving article on server!"));
    // The number is checked before it is narrowed to 16 bits. A reply of 40000 exceeds 32767 and
    // raises the overflow error, where a plain cast would give a different article's number.
    if (*added < std::numeric_limits<std::int16_t>::min() ||
        *added > std::numeric_limits<std::int16_t>::max())
        throw winsys::RuntimeError(kOverflow, QStringLiteral("Overflow"));
    const auto number = static_cast<std::int16_t>(*added);

    // An article without text sends neither rich nor plain text, just its record and any
    // attachment.
    if (!control.text().isEmpty()) {
        // Writing the file must not move the caret of the article being written.
        const int start = control.selectionStart();
        const int length = control.selectionLength();
        const bool uploaded = uploadRichText(control, number);
        control.setSelectionStart(start);
        control.setSelectionLength(length);
        if (!uploaded)
            return fail(QStringLiteral("Error saving article RTF on server!"));
        if (!sendPlainText(control, number))
            return false;
    }
    startAttachment(editor, number);
    // Reached only when the texts that had to be sent were accepted; a failure above leaves the
    // editor without the new number.
    editor.markCreated(number);
    return true;
}

// Sends the record each time, but the rich text only if there is text and the editor doesn't
// report it unchanged.
bool saveExistingArticle(ArticleEditor& editor)
{
    richtext::TextControl& control = *editor.textControl();
    const std::int16_t number = CurrentArticle;
    if (!hostlink::modifyArticle(ArticleRecord))
        return fail(QStringLiteral("Error updating article on server!"));
    if (ArticleRecord.HasText == protocol::kTrue && !editor.textUnchanged()) {
        if (!uploadRichText(control, number))
            return fail(QStringLiteral("Error saving article RTF on server!"));
        // The plain text is a separate copy on the host. Any answer but Yes leaves that copy
        // alone, and the save still goes on.
        const int answer = ShowMessageBox(
            QStringLiteral("Do you wish to overwrite the ANSI/ASCII text of this article with "
                           "your current changes?"),
            msgbox::YesNo + msgbox::IconQuestion, QStringLiteral("Overwrite A/A Text"));
        if (answer == msgbox::Yes && !sendPlainText(control, number))
            return false;
    }
    // The old file is detached before a new upload starts, so the request can't hit the
    // replacement. If it fails, no upload is started.
    if (editor.detachPending() && !hostlink::detachFile(number))
        return fail(QStringLiteral("Couldn't detach file!"), QStringLiteral("Detach File"));
    startAttachment(editor, number);
    return true;
}

bool save(ArticleEditor& editor)
{
    ArticleProperties& dialog = *editor.properties();
    // Tested before the record is changed or the host is contacted.
    if (dialog.topic().isEmpty()) {
        fail(QStringLiteral("You must have a topic for the article!"));
        // The dialog opens with the keyboard, in the box that needs the topic.
        dialog.show();
        dialog.raise();
        dialog.activateWindow();
        dialog.txtTopic()->setFocus(Qt::OtherFocusReason);
        return false;
    }
    // The record takes the new values before the connection is tried, so it holds them even if
    // connecting fails.
    CopyPropertiesIntoRecord(ArticleRecord, dialog, *editor.textControl());
    if (!connectedToHost())
        return fail(QStringLiteral("Unabled to connect to server!"));
    // A CurrentArticle of 0 means the article has no number yet and must be added.
    if (!(CurrentArticle == 0 ? saveNewArticle(editor) : saveExistingArticle(editor)))
        return false;
    editor.markSaved();
    return true;
}

}  // namespace

// Returns true only for a complete save. The code after the try block runs only when a
// RuntimeError was caught; its number and text are copied because the exception object is gone by
// then.
bool SaveCurrentArticle(ArticleEditor& editor)
{
    std::int32_t number = 0;
    QString text;
    try {
        return save(editor);
    } catch (const winsys::RuntimeError& error) {
        // The message box runs events: it is shown once the error is handled.
        number = error.number();
        text = error.text();
    }
    ShowMessageBox(QStringLiteral("Unexpected error saving article! ") + QString::number(number) +
                       QStringLiteral(" - ") + text,
                   msgbox::IconStop, QStringLiteral("Error!"));
    // The program ends, once the save has returned to its caller.
    QMetaObject::invokeMethod(editor.window(), "close", Qt::QueuedConnection);
    return false;
}
