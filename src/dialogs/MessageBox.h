// SPDX-License-Identifier: GPL-3.0-or-later
// The program's message box: every message and question goes through it.
#pragma once

#include <QString>

// Style = button set (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel,
// 4 Yes/No, 5 Retry/Cancel) + icon (16 stop, 32 question, 48 exclamation,
// 64 information) + default button (256 second, 512 third).
// Result: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No; 2 when the
// window was closed without a button. An empty title shows "QLPST".
int ShowMessageBox(const QString& text, int style, const QString& title);

namespace msgbox {

enum Button { OK = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7 };

enum Style {
    OkOnly = 0,
    OkCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
    IconStop = 16,
    IconQuestion = 32,
    IconExclamation = 48,
    IconInformation = 64,
    DefaultButton2 = 256,
    DefaultButton3 = 512,
};

}  // namespace msgbox
