// SPDX-License-Identifier: GPL-3.0-or-later
// The "Open" file dialog (the editor's Insert Text).
#pragma once

#include "dialogs/FileDialogWindow.h"

class fdlgopen : public FileDialogWindow {
public:
    explicit fdlgopen(QWidget* parent = nullptr);
};
