// SPDX-License-Identifier: GPL-3.0-or-later
// The program's warning beep, as a window sounds it when an action cannot go on
// (Prev at the first article). Counted, so a test can tell that it sounded.
#pragma once

void Beep();
// How many beeps the program has sounded in this run.
int BeepCount();
