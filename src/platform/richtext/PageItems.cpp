#include "platform/richtext/PageItems.h"

#include "platform/richtext/DocumentPages.h"
#include "platform/richtext/TextControl.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

namespace richtext {
namespace {
constexpr double ShadowOffset = 4;
}

PageSheets::PageSheets(const QTextDocument* document) : document_(document)
{
    setZValue(-1);
    refresh();
}

void PageSheets::setDocument(const QTextDocument* document)
{
    document_ = document;
    refresh();
}

void PageSheets::refresh()
{
    const QSizeF page = document_->pageSize();
    const QRectF bounds(0, 0, page.width() + ShadowOffset,
                        page.height() * std::max(1, document_->pageCount()) + ShadowOffset);
    if (bounds != bounds_) {
        prepareGeometryChange();
        bounds_ = bounds;
    }
    update();
}

QRectF PageSheets::boundingRect() const { return bounds_; }

void PageSheets::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QSizeF page = document_->pageSize();
    const int pages = std::max(1, document_->pageCount());
    const QRectF paper(0, 0, page.width(), page.height() * pages);
    painter->fillRect(paper.translated(ShadowOffset, ShadowOffset), QColor(0, 0, 0, 90));
    painter->fillRect(paper, documentBackground(*document_));
    painter->setPen(QPen(QColor(96, 96, 96), 0));
    painter->drawRect(paper);
    painter->setPen(QPen(QColor(150, 150, 150), 0, Qt::DashLine));
    for (int i = 1; i < pages; ++i)
        painter->drawLine(QPointF(0, i * page.height()), QPointF(page.width(), i * page.height()));
}

PageTextItem::PageTextItem(TextControl* owner) : owner_(owner) {}

void PageTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsTextItem::paint(painter, option, widget);
    paintParagraphFrames(*painter, *document(), option->exposedRect);
    if (document()->defaultTextOption().flags() & QTextOption::ShowLineAndParagraphSeparators)
        paintFinalParagraphMark(*painter);
}

// Qt marks the end of every paragraph but the last; the last one gets its mark here.
void PageTextItem::paintFinalParagraphMark(QPainter& painter) const
{
    const QTextBlock block = document()->lastBlock();
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return;
    const QTextLine line = layout->lineAt(layout->lineCount() - 1);
    QTextCursor end(block);
    end.movePosition(QTextCursor::EndOfBlock);
    const QTextCharFormat format = end.charFormat();
    painter.save();
    painter.setFont(format.font());
    painter.setPen(format.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : format.foreground().color());
    // After the text, not after the blank Qt appends to the last paragraph's line.
    const double x = line.cursorToX(block.length() - 1);
    const QPointF origin = layout->position() + QPointF(x, line.y() + line.ascent());
    painter.drawText(origin, QString(QChar(0x00B6)));
    painter.restore();
}

// Keys pass the owner's character-key notification first; whatever may have moved the
// caret or changed the text is reported to the bars afterwards.
bool PageTextItem::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
        if (owner_->filterKey(static_cast<QKeyEvent*>(event))) {
            emit owner_->caretChanged();
            return true;
        }
        [[fallthrough]];
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseMove:
    case QEvent::GraphicsSceneMouseRelease:
    case QEvent::GraphicsSceneMouseDoubleClick:
    case QEvent::InputMethod: {
        const bool handled = QGraphicsTextItem::sceneEvent(event);
        emit owner_->caretChanged();
        return handled;
    }
    default:
        return QGraphicsTextItem::sceneEvent(event);
    }
}

}  // namespace richtext
