// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/qlfdlgd.h"

namespace {

// Supplies the constants that make the shared FileDialogWindow a download dialog; the class adds
// no behaviour, and the designated initialisers must keep the order in which FileDialogLayout
// declares its fields.
const FileDialogLayout kLayout{
    .windowName = "fdlgdnld",
    .caption = "Download As",
    .width = 7335,
    .height = 3360,
    .actionName = "dlbut",
    .actionCaption = "&Download",
    .buttonWidth = 1455,
    .typeLabel = "Download File as &Type:",
    .directoryListTop = 720,
    .directoryListHeight = 1830,
    .fileFrameWidth = 2640,
    .fileFrameHeight = 3240,
    .directoryFrameWidth = 2790,
    .directoryFrameHeight = 3240,
    .defaultHelpContext = 101000,
};

}  // namespace

fdlgdnld::fdlgdnld(QWidget* parent) : FileDialogWindow(kLayout, parent)
{
}
