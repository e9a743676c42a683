// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/qlfdlgo.h"

namespace {

// Passes FileDialogWindow the captions, sizes, object names and help context of its open variant;
// with nothing overridden here, a change of behaviour belongs in the base class and reaches its
// other dialogs too.
const FileDialogLayout kLayout{
    .windowName = "fdlgopen",
    .caption = "Open",
    .width = 7215,
    .height = 3375,
    .actionName = "OKBut",
    .actionCaption = "OK",
    .buttonWidth = 1335,
    .typeLabel = "List Files of &Type:",
    .directoryListTop = 720,
    .directoryListHeight = 1830,
    .fileFrameWidth = 2700,
    .fileFrameHeight = 3255,
    .directoryFrameWidth = 2805,
    .directoryFrameHeight = 3255,
    .defaultHelpContext = 103000,
};

}  // namespace

fdlgopen::fdlgopen(QWidget* parent) : FileDialogWindow(kLayout, parent)
{
}
