// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ProgramState.h"

// Defines the shared state; DelModMode starts at 0, neither delete nor modify.
QString HasSysopReply;
std::int16_t CurrentArticle = 0;
std::int16_t DelModMode = 0;
