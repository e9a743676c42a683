// SPDX-License-Identifier: GPL-3.0-or-later
// The look the program's own dialogs share (the platform's, see there).
#pragma once

#include "platform/winsys/DialogLook.h"

using winsys::applyDialogLook;
