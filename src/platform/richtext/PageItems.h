// SPDX-License-Identifier: GPL-3.0-or-later
// The scene items of the text control: the paper behind the text and the editable
// text itself, which also draws the paragraph frames.
#pragma once

#include <QGraphicsItem>
#include <QGraphicsTextItem>

class QKeyEvent;
class QTextDocument;

namespace richtext {

class TextControl;

// A key held with Ctrl, Alt or Meta: a command for a shortcut or the caret, never text.
bool isCommandKey(const QKeyEvent& event);

// The pages as sheets of paper on a desk. The document lays its pages out without gaps,
// so the sheets come in two layers: the paper under the text, and over it the page
// edges and the gaps between pages, cut out of their bottom and top margins.
class PageSheets : public QGraphicsItem {
public:
    enum class Layer { Paper, Gaps };
    PageSheets(Layer layer, const QTextDocument* document, const QColor& desk);
    void setDocument(const QTextDocument* document);
    void refresh();  // after the page size or count changed

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    void paintPaper(QPainter& painter) const;
    void paintGaps(QPainter& painter) const;

    Layer layer_;
    const QTextDocument* document_;
    QColor desk_;
    QRectF bounds_;
};

class PageTextItem : public QGraphicsTextItem {
public:
    explicit PageTextItem(TextControl* owner);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    bool sceneEvent(QEvent* event) override;

private:
    void paintFinalParagraphMark(QPainter& painter) const;

    TextControl* owner_;
};

}  // namespace richtext
