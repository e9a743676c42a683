// The program's own images, drawn in code so they stay sharp at every scale.
#pragma once

#include <QIcon>
#include <QPixmap>

// The program icon: a quill over a written page, 32x32 and 16x16.
QIcon ProgramIcon();
// The 14x14 marker of an unread article: a small starburst.
QPixmap UnreadMarker();
