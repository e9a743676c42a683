// SPDX-License-Identifier: GPL-3.0-or-later
// The program's frame in tests against a real host: started as a user starts it,
// and its browser read as shown.
#pragma once

#include "shell/MdiMain.h"

#include <QStringList>

#include <memory>

namespace testsupport {

// Makes and shows the frame in `frame`, counting every end of the browser's list
// in `listEnds`, and waits until the first list is read. The profile of the
// account to start as is written beforehand.
void startFrame(std::unique_ptr<MdiMain>& frame, int& listEnds);

// The browser's lines as shown.
QStringList browserLines(MdiMain& frame);

}  // namespace testsupport
