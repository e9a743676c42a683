// SPDX-License-Identifier: GPL-3.0-or-later
// A list that has rows and the keyboard focus always has a current, selected row,
// whichever came first, the rows or the focus: Home, End, PgUp, PgDn and the arrows
// then move from a row the user sees, and Enter acts on it.
#pragma once

class QListWidget;

// From now on, whenever `list` gets the focus with rows, or gets rows with the
// focus, and its current row is missing or not selected, the current row (or the
// first) becomes current and selected.
void KeepCurrentRowSelected(QListWidget* list);
