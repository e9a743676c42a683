// The scene items of the text control: the paper behind the text and the editable
// text itself, which also draws the paragraph frames.
#pragma once

#include <QGraphicsItem>
#include <QGraphicsTextItem>

class QTextDocument;

namespace richtext {

class TextControl;

// The pages as sheets of paper: one sheet per page, a shadow, and a gap-free join
// marked by a dashed line where one page ends and the next begins.
class PageSheets : public QGraphicsItem {
public:
    explicit PageSheets(const QTextDocument* document);
    void setDocument(const QTextDocument* document);
    void refresh();  // after the page size or count changed

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    const QTextDocument* document_;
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
