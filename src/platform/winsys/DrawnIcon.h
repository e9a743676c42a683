// SPDX-License-Identifier: GPL-3.0-or-later
// Icons the program draws itself instead of taking them from a theme: painted
// smoothly on a transparent square, in the units of a design grid that is scaled
// to the pixmap's size, so one drawing serves every size.
#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QPointF>

#include <functional>
#include <initializer_list>

class QPainter;

namespace winsys {

// A pixels x pixels pixmap; draw paints on a grid of gridUnits x gridUnits.
QPixmap drawIcon(int pixels, qreal gridUnits, const std::function<void(QPainter&)>& draw);

// The closed outline through the points, in order.
QPainterPath outline(std::initializer_list<QPointF> points);

}  // namespace winsys
