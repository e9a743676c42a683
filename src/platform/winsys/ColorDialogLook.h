// SPDX-License-Identifier: GPL-3.0-or-later
// The colour dialog as the program's dialogs look: grey, moved and closed only (no
// minimise, maximise or sizing), its buttons without icons; and, when asked, with
// its custom-colour part closed: only the basic colours to choose from.
#pragma once

class QColorDialog;

namespace winsys {

// Call before the dialog is shown.
void prepareColorDialog(QColorDialog& dialog, bool customPartClosed);

}  // namespace winsys
