// SPDX-License-Identifier: GPL-3.0-or-later
// The library's colour dialog.
#pragma once

#include "platform/hostcli/HostLibrary.h"

class QColorDialog;

namespace hostcli {

// Flags of ColorRecord.
constexpr std::int32_t kColorStartFromRecord = 1;
constexpr std::int32_t kColorNoCustomColors = 4;

// Builds the dialog for a record (not yet shown), so tests can drive it.
QColorDialog* createColorDialog(QWidget* owner, const ColorRecord& record);

// Runs the dialog modally; True and the record's colour set when confirmed.
Flag runColorDialog(QWidget* owner, ColorRecord& record);

}  // namespace hostcli
