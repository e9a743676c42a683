#include "dialogs/qlfdlgu.h"

namespace {

const FileDialogLayout kLayout{
    "fdlgupld", "Upload", 6960, 3330,
    "OKBut", "OK", 1095,
    "List Files of &Type:",
    750, 1830,
    2640, 3240,
    2790, 3240,
    106000,
};

}  // namespace

fdlgupld::fdlgupld(QWidget* parent) : FileDialogWindow(kLayout, parent) {}
