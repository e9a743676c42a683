// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/winsys/DrawnIcon.h"

#include <QPainter>

namespace winsys {

// Paints an icon through a painter scaled from grid units to pixels: at 32 pixels on a grid of 16,
// one unit covers 2 pixels.
QPixmap drawIcon(int pixels, qreal gridUnits, const std::function<void(QPainter&)>& draw)
{
    QPixmap pixmap(pixels, pixels);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.scale(pixels / gridUnits, pixels / gridUnits);
    draw(painter);
    return pixmap;
}

QPainterPath outline(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    // An empty list has no first point to read, so it gives an empty path.
    if (points.size() == 0)
        return path;
    path.moveTo(*points.begin());
    for (auto point = points.begin() + 1; point != points.end(); ++point)
        path.lineTo(*point);
    path.closeSubpath();
    return path;
}

}  // namespace winsys
