// SPDX-License-Identifier: GPL-3.0-or-later
// How the program's article lists draw a line " number<TAB>topic": an optional
// marker image (the item's DecorationRole) first, the number, then the topic from a
// tab stop. A topic wider than what is left of the line ends in an ellipsis; the
// blanks that pad a topic to its field count for nothing.
#pragma once

#include <QLabel>
#include <QStyledItemDelegate>

class ArticleLineDelegate : public QStyledItemDelegate {
public:
    // tabStop: where the topic starts, in pixels from the start of the line's text;
    // markerWidth: room kept before the text for a marker image, 0 for none.
    ArticleLineDelegate(qreal tabStop, int markerWidth, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // Every line is as high whether or not it carries the marker.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The pixels from the line's left edge to where its text starts.
    static constexpr int kTextIndent = 2;

private:
    qreal tabStop_;
    int markerWidth_;
};

// A one-line label whose text, when wider than the label, ends in an ellipsis;
// text() stays the whole text.
class ElidingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
