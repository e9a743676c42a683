// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own images, drawn in code so they stay sharp at every scale.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

class QPainter;

// The program icon: a quill over a written page, 32x32 and 16x16.
QIcon ProgramIcon();
// Paints the program icon on a grid of kProgramIconGrid x kProgramIconGrid units, for
// the icon files of an installation.
constexpr int kProgramIconGrid = 32;
void PaintProgramIcon(QPainter& painter);
// The 14x14 marker of an unread article: a small starburst. A read article's
// marker is the empty pixmap.
QPixmap UnreadMarker();
// The program's logo for the browser and the about box: the icon beside the name,
// drawn to fill `size` (logical pixels).
QPixmap ProgramLogo(const QSize& size);
