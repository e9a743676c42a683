// SPDX-License-Identifier: GPL-3.0-or-later
// Remembered window placement: each window's position, size and maximised state,
// kept in a table for the run and stored on the host as one record per window name,
// so a window reopens where the user left it, also in a later run.
#pragma once

#include "protocol/Records.h"

#include <QString>

#include <vector>

class QWidget;

// Called before the window is shown: the stored placement, pulled back onto the
// screen, or centred (a child window in the frame) when none is stored. A child
// window is placed in the frame's client area once that is known, a stored one
// pulled inside it. For a form inside an MDI sub-window, the sub-window is placed.
// Returns whether a stored placement was applied.
bool RestoreWindowPlacement(QWidget* window, const QString& name);
// Called when the window closes: stores its normal rectangle and whether it was
// maximised. A name never restored is not saved.
void SaveWindowPlacement(QWidget* window, const QString& name, bool keepSize);

// Inside the two above; exposed for tests.
void AddPlacementEntry(QWidget* window, const QString& name);
// Moves the window to top and left, but no more than half of it past the right
// screen edge and its caption above the bottom edge.
void PlaceWindowOnScreen(QWidget* window, float top, float left);

// A new run starts with an empty table (the frame, made first, empties it).
void ForgetPlacements();
// The table as it stands.
const std::vector<protocol::PlacementEntry>& PlacementTable();
