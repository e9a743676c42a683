// SPDX-License-Identifier: GPL-3.0-or-later
// The "Download As" file dialog (the viewer's download of an attached file).
#pragma once

#include "dialogs/FileDialogWindow.h"

class fdlgdnld : public FileDialogWindow {
public:
    explicit fdlgdnld(QWidget* parent = nullptr);
};
