// SPDX-License-Identifier: GPL-3.0-or-later
// The platform's warning sounds. Never blocks.
#pragma once

namespace winsys {

// Sound types: 0 default, 16 stop, 32 question, 48 exclamation, 64 information.
void messagebeep(int type);

}  // namespace winsys
