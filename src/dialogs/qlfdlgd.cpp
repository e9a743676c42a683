#include "dialogs/qlfdlgd.h"

namespace {

const FileDialogLayout kLayout{
    "fdlgdnld", "Download As", 7335, 3360,
    "dlbut", "&Download", 1455,
    "Download File as &Type:",
    405, 2055,
    2640, 3240,
    2790, 3240,
    101000,
};

}  // namespace

fdlgdnld::fdlgdnld(QWidget* parent) : FileDialogWindow(kLayout, parent) {}
