// SPDX-License-Identifier: GPL-3.0-or-later
// The ruler over a text control's page, in inches: the page margins, the caret
// paragraph's first-line, left and right indents (drag to change them) and its tab
// stops (click the ruler to add one, drag one to move it, drag it off to remove it).
// An indent dragged moves by the same amount in every selected paragraph, and a tab
// stop set, moved or removed is so in each.
#pragma once

#include "platform/richtext/ControlBar.h"

#include <QTextOption>

namespace richtext {

class TXRuler : public ControlBar {
    Q_OBJECT
public:
    explicit TXRuler(QWidget* parent = nullptr);

    // The ruler's x for a page position in twips from the page's left edge, and back.
    int rulerX(double twips) const;
    double pageTwips(int x) const;
    // Where the markers of the caret paragraph are, in twips from the page's left edge.
    double firstLineIndentTwips() const;
    double leftIndentTwips() const;
    double rightIndentTwips() const;
    QList<double> tabTwips() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum class Drag { None, FirstLine, Left, Right, Tab };
    void bind() override;
    void describe();
    double snapped(int x) const;
    double textLeftTwips() const;
    double textRightTwips() const;
    void applyDrag(int x, bool removeTab);
    void applyTabDrag(double twips, bool removeTab);
    void paintScale(QPainter& painter, const QRect& strip) const;
    void paintMarkers(QPainter& painter, const QRect& strip) const;

    Drag drag_ = Drag::None;
    int dragTab_ = -1;
    int dragX_ = 0;
    bool dragOff_ = false;
};

}  // namespace richtext
