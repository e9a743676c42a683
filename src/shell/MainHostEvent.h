// SPDX-License-Identifier: GPL-3.0-or-later
// The frame window's handler of the host events on its event source.
#pragma once

#include <QString>

class MdiMain;

// Ends the program when the host session ends (or the connection drops with no
// editor open), reports attachment upload outcomes, and passes the browser's list
// records on through the window's signals with their read's number, `stream`
// (the event's value). Other texts are ignored.
void MainHostEvent(MdiMain& window, const QString& status, int stream);
