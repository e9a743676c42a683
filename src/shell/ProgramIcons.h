// The program's own images, drawn in code so they stay sharp at every scale.
#pragma once

#include <QIcon>
#include <QPixmap>

class QPainter;

// The program icon: a quill over a written page, 32x32 and 16x16.
QIcon ProgramIcon();
// Paints the program icon on a grid of ProgramIconGrid x ProgramIconGrid units, for
// the icon files of an installation.
constexpr int ProgramIconGrid = 32;
void PaintProgramIcon(QPainter& painter);
// The 14x14 marker of an unread article: a small starburst.
QPixmap UnreadMarker();
