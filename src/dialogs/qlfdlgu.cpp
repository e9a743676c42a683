// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/qlfdlgu.h"

namespace {

// Configures FileDialogWindow for uploads through one constant table handed over on construction;
// the constructor does nothing else, so captions, sizes and the help context can be changed here
// without touching other dialogs.
const FileDialogLayout kLayout{
    .windowName = "fdlgupld",
    .caption = "Upload",
    .width = 6960,
    .height = 3330,
    .actionName = "OKBut",
    .actionCaption = "OK",
    .buttonWidth = 1095,
    .typeLabel = "List Files of &Type:",
    .directoryListTop = 750,
    .directoryListHeight = 1830,
    .fileFrameWidth = 2640,
    .fileFrameHeight = 3240,
    .directoryFrameWidth = 2790,
    .directoryFrameHeight = 3240,
    .defaultHelpContext = 106000,
};

}  // namespace

fdlgupld::fdlgupld(QWidget* parent) : FileDialogWindow(kLayout, parent)
{
}
