#include "dialogs/qlfdlgo.h"

namespace {

const FileDialogLayout kLayout{
    "fdlgopen", "Open", 7215, 3375,
    "OKBut", "OK", 1335,
    "List Files of &Type:",
    720, 1830,
    2700, 3255,
    2805, 3255,
    103000,
};

}  // namespace

fdlgopen::fdlgopen(QWidget* parent) : FileDialogWindow(kLayout, parent) {}
