// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs/ArticleLines.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <algorithm>

// Draws list lines made of a number, a tab and a topic, and labels whose text may be wider than
// they are. The delegate lets the style draw a row with its text and icon taken out, then puts
// marker, number and topic at its own offsets. The row height comes from the same marker width
// that shifts the text, so both follow from the constructor's values. Texts are shortened only
// while painting, from the width at hand, so the stored text is untouched.
ArticleLineDelegate::ArticleLineDelegate(qreal tabStop, int markerWidth, QObject* parent)
    : QStyledItemDelegate(parent), tabStop_(tabStop), markerWidth_(markerWidth)
{
}

void ArticleLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString text = item.text;
    // The style now draws just the row's background and selection; with text or icon left in, they
    // would show a second time beneath those drawn below.
    item.text.clear();
    item.icon = QIcon();
    item.features &= ~QStyleOptionViewItem::HasDecoration;
    const QWidget* view = option.widget;
    QStyle* style = view ? view->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, view);

    const QRect r = option.rect.adjusted(kTextIndent, 0, -kTextIndent, 0);
    if (markerWidth_ > 0) {
        const QPixmap marker = index.data(Qt::DecorationRole).value<QPixmap>();
        if (!marker.isNull())
            painter->drawPixmap(r.left(), r.top() + (r.height() - marker.height()) / 2, marker);
    }
    // A row without a marker keeps the gap too, so the numbers line up: with markerWidth_ 16 the
    // text starts 18 pixels into r.
    const QRect textRect = r.adjusted(markerWidth_ > 0 ? markerWidth_ + 2 : 0, 0, 0, 0);
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    painter->setClipRect(textRect);
    const QFontMetricsF metrics(option.font);
    // Only the first tab divides the line; a text without one is drawn whole as the number.
    const qsizetype tab = text.indexOf(u'\t');
    const QString number = tab < 0 ? text : text.left(tab);
    painter->drawText(QRectF(textRect), Qt::AlignLeft | Qt::AlignVCenter, number);
    if (tab >= 0) {
        // The topic starts at the tab stop, or just after a number wider than it.
        const qreal start = std::max(tabStop_, metrics.horizontalAdvance(number + u' '));
        const QRectF topicRect = QRectF(textRect).adjusted(start, 0, 0, 0);
        QString topic = text.mid(tab + 1);
        while (topic.endsWith(u' '))
            topic.chop(1);
        painter->drawText(topicRect, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(topic, Qt::ElideRight, topicRect.width()));
    }
    painter->restore();
}

QSize ArticleLineDelegate::sizeHint(const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem text(option);
    initStyleOption(&text, index);
    text.features &= ~QStyleOptionViewItem::HasDecoration;
    text.icon = QIcon();
    QStyle* style = text.widget ? text.widget->style() : QApplication::style();
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &text, QSize(), text.widget);
    // The height follows from markerWidth_, not from the row's own image: 16 gives at least 18
    // pixels.
    size.setHeight(std::max(size.height(), markerWidth_ + 2));
    return size;
}

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    // QFrame's version draws the frame alone; QLabel's would also draw the full text under the
    // shortened one.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}
