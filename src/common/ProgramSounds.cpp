// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ProgramSounds.h"

#include "platform/winsys/Beep.h"

namespace {

// Counts the calls to Beep, which sounds the system's message beep; nothing here resets the count.
int beeps = 0;

}  // namespace

void Beep()
{
    ++beeps;
    winsys::messagebeep(0);
}

int BeepCount()
{
    return beeps;
}
