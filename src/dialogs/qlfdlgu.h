// SPDX-License-Identifier: GPL-3.0-or-later
// The "Upload" file dialog (the editor's Attach File).
#pragma once

#include "dialogs/FileDialogWindow.h"

class fdlgupld : public FileDialogWindow {
public:
    explicit fdlgupld(QWidget* parent = nullptr);
};
