// The "Upload" file dialog (the editor's Attach File).
#pragma once

#include "dialogs/FileDialogWindow.h"

class fdlgupld : public FileDialogWindow {
public:
    explicit fdlgupld(QWidget* parent = nullptr);
};
