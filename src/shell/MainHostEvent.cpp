// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/MainHostEvent.h"

#include "authoring/ArticleEditor.h"
#include "common/LoadedWindows.h"
#include "dialogs/MessageBox.h"
#include "hostlink/Catalogue.h"
#include "hostlink/CommandText.h"
#include "hostlink/HostEvents.h"
#include "platform/hostcli/HostLibrary.h"
#include "shell/MdiMain.h"

namespace {

// Turns a host status text into an action on the frame: ending the program, warning the open
// editor, reporting a failed attachment upload or passing list records on. The status tells only
// the kind of event; details such as the request's name are then asked of the host library.
void endProgram(MdiMain& window)
{
    hostcli::hostLibrary().FreeUp();
    window.close();
}

void reportUploadOutcome(const QString& status)
{
    if (!hostlink::isAttachmentUploadEvent())
        return;
    // The host's reply is read only after kWriteOk, since even then it can hold a failure; for
    // other outcomes the status alone decides.
    const QString reply =
        status == hostlink::event::kWriteOk ? hostcli::hostLibrary().cbkrspv() : QString();
    if (const auto failure = hostlink::reply::attachmentUploadFailure(status, reply))
        ShowMessageBox(failure->text, msgbox::IconExclamation, failure->title);
}

}  // namespace

void MainHostEvent(MdiMain& window, const QString& status, int stream)
{
    using namespace hostlink::event;
    if (status == kSessionShutdown) {
        endProgram(window);
    } else if (status == kConnectionDown) {
        // An open editor keeps the program and its text; its status bar says why the
        // next save asks to sign in.
        if (!FindLoadedWindow(QStringLiteral("frmEditArticle")))
            endProgram(window);
        else if (ArticleEditor* editor = window.articleEditor())
            editor->showConnectionLost();
    } else if (hostlink::reply::isUploadOutcome(status)) {
        reportUploadOutcome(status);
    } else if (status == kDynapakReceived) {
        const QString request = hostcli::hostLibrary().NamDpk();
        // The same status announces the records of other requests, so the request's name picks out
        // the list and find reads.
        if (!hostlink::reply::isArticleListEvent(request) &&
            !hostlink::reply::isFindArticleEvent(request))
            return;
        if (const auto entry = hostlink::receivedListEntry())
            emit window.articleListEntryReceived(*entry, stream);
    } else if (status == kNoMoreDynapaks) {
        // No request name is checked here: MdiMain compares the stream with the read its browser
        // awaits and drops the rest.
        emit window.articleListEnded(stream);
    }
}
