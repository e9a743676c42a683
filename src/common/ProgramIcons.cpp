// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ProgramIcons.h"

#include "platform/winsys/DrawnIcon.h"
#include "platform/winsys/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The page with a folded corner and written lines, and a quill, on a 32-unit grid.
void paintProgramIcon(QPainter& painter)
{
    painter.setPen(QPen(QColor(70, 70, 90), 1.2));
    painter.setBrush(QColor(255, 252, 236));
    painter.drawPath(winsys::outline({{5, 3}, {21, 3}, {27, 9}, {27, 29}, {5, 29}}));
    // The path stays open: the fill closes it along the fold, while the pen draws only its two
    // edges. The fold line itself is already there as part of the page's outline.
    QPainterPath corner;
    corner.moveTo(21, 3);
    corner.lineTo(21, 9);
    corner.lineTo(27, 9);
    painter.setBrush(QColor(222, 214, 186));
    painter.drawPath(corner);
    painter.setPen(QPen(QColor(96, 120, 170), 1.3, Qt::SolidLine, Qt::RoundCap));
    // The first line ends at x 18, short of the quill; the next two run to 23, and the quill
    // painted later crosses them.
    for (double y : {12.5, 16.5, 20.5})
        painter.drawLine(QPointF(9, y), QPointF(y < 13 ? 18 : 23, y));
    painter.drawLine(QPointF(9, 24.5), QPointF(14, 24.5));

    // The quill: a curved vane from the nib up to the top right.
    QPainterPath vane;
    // The first curve climbs the left edge to the tip at (31, 1), the second comes back down the
    // right edge to the start, which closes the shape for filling.
    vane.moveTo(13, 27);
    vane.cubicTo(15, 19, 22, 9, 31, 1);
    vane.cubicTo(30, 9, 24, 18, 13, 27);
    painter.setPen(QPen(QColor(20, 50, 110), 0.9));
    painter.setBrush(QColor(48, 96, 190));
    painter.drawPath(vane);
    painter.setPen(QPen(QColor(230, 236, 250), 0.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(14.5, 25.5), QPointF(29, 3.5));
    // Nib and a drop of ink.
    painter.setPen(QPen(QColor(20, 20, 30), 1.4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(13, 27), QPointF(11.5, 29.5));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 20, 30));
    painter.drawEllipse(QPointF(10.5, 30), 1.3, 1.0);
}

// An eight-pointed star with a red heart, on a 14-unit grid.
void paintUnreadMarker(QPainter& painter)
{
    QPolygonF burst;
    constexpr int kPoints = 8;
    // Sixteen corners alternate between the outer radius 6.8 and the inner 3.6. Taking a quarter
    // turn off the angle puts the first tip at the top: i = 0 gives (7, 0.2), i = 1 about (8.4,
    // 3.7).
    for (int i = 0; i < 2 * kPoints; ++i) {
        const double angle = i * std::numbers::pi / kPoints - std::numbers::pi / 2;
        const double radius = i % 2 == 0 ? 6.8 : 3.6;
        burst << QPointF(7 + radius * std::cos(angle), 7 + radius * std::sin(angle));
    }
    painter.setPen(QPen(QColor(190, 40, 20), 0.9));
    painter.setBrush(QColor(255, 200, 0));
    painter.drawPolygon(burst);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(230, 60, 20));
    painter.drawEllipse(QPointF(7, 7), 2.2, 2.2);
}

// Sets the largest pixel size up to wanted at which text fits width, so the logo's
// words never run past its edge in a narrow picture.
void fitPixelSize(QFont& font, const QString& text, qreal wanted, qreal width)
{
    // Seven pixels is the floor: a wanted size of 4 starts at 7, one of 19.2 at 19. The loop below
    // stops at 7 even if the text is still wider.
    int pixels = std::max(7, static_cast<int>(wanted));
    font.setPixelSize(pixels);
    while (pixels > 7 && QFontMetricsF(font).horizontalAdvance(text) > width)
        font.setPixelSize(--pixels);
}

}  // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    // Each size is painted on its own, so QIcon has a near match to pick from instead of scaling
    // one picture.
    for (int size : {16, 32, 64})
        icon.addPixmap(winsys::drawIcon(size, kProgramIconGrid, paintProgramIcon));
    return icon;
}

void PaintProgramIcon(QPainter& painter)
{
    paintProgramIcon(painter);
}

QPixmap UnreadMarker()
{
    return winsys::drawIcon(14, 14, paintUnreadMarker);
}

QPixmap ProgramLogo(const QSize& size)
{
    const qreal ratio = qApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The pixmap is allocated in device pixels: at a ratio of 1.5, a 200x100 logo gets 300x150.
    QPixmap logo(size * ratio);
    // Set before the painter opens, so that everything below is measured in logical pixels.
    logo.setDevicePixelRatio(ratio);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    QPainter painter(&logo);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0, QColor(28, 58, 120));
    sky.setColorAt(1, QColor(70, 120, 200));
    painter.fillRect(area, sky);

    // The icon at the left, as large as the height allows.
    const qreal iconSide = std::min(area.height() * 0.62, area.width() * 0.34);
    painter.save();
    // For a 200x100 logo the side is min(62, 68) = 62, so the icon starts at (12, 19). In a narrow
    // 100x100 one the width decides and the side is 34.
    painter.translate(area.height() * 0.12, (area.height() - iconSide) / 2);
    painter.scale(iconSide / 32, iconSide / 32);
    paintProgramIcon(painter);
    // Without this the text would be placed in the icon's shifted and scaled grid.
    painter.restore();

    // The text starts 0.06 of the height right of the icon and keeps 4 pixels free at the right
    // edge: at 200x100 it starts at 80 and is 116 wide.
    const qreal textLeft = area.height() * 0.18 + iconSide;
    const QRectF textArea(textLeft, 0, area.width() - textLeft - 4, area.height());
    QFont name = winsys::designFont(QStringLiteral("Times New Roman"), 10, true);
    name.setItalic(true);
    // Bold and italic are set before fitting, because they change the measured width.
    fitPixelSize(name, QStringLiteral("Quillpost"), area.height() * 0.24, textArea.width());
    painter.setFont(name);
    painter.setPen(QColor(255, 244, 200));
    // Cutting the bottom of the area raises the centred name: at height 100 its middle lies at 42.
    // The motto's area loses 30 at the top instead, which puts its middle at 65.
    painter.drawText(textArea.adjusted(0, 0, 0, -area.height() * 0.16),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quillpost"));
    QFont motto = winsys::designFont(QStringLiteral("Arial"), 8);
    fitPixelSize(motto, QStringLiteral("articles of your board"), area.height() * 0.1,
                 textArea.width());
    painter.setFont(motto);
    painter.setPen(QColor(220, 230, 250));
    painter.drawText(textArea.adjusted(0, area.height() * 0.3, 0, 0),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("articles of your board"));
    return logo;
}
