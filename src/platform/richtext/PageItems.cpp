// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/PageItems.h"

#include "platform/richtext/DocumentPages.h"
#include "platform/richtext/TextControl.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsSceneDragDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

namespace richtext {
namespace {

constexpr double kShadowOffset = 4;
constexpr double kPageGap = 12;
const QColor kShadowColour(0, 0, 0, 90);
const QColor kEdgeColour(96, 96, 96);

// Height of the gap between two pages: as much of their margins as can be spared.
double gapHeight(const QTextDocument& document)
{
    const QTextFrameFormat root = document.rootFrame()->frameFormat();
    return std::min(kPageGap, 2 * std::min(root.topMargin(), root.bottomMargin()) - 2);
}

}  // namespace

bool isCommandKey(const QKeyEvent& event)
{
    return event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

PageSheets::PageSheets(Layer layer, const QTextDocument* document, const QColor& desk)
    : layer_(layer), document_(document), desk_(desk)
{
    setZValue(layer == Layer::Paper ? -1 : 1);
    setAcceptedMouseButtons(Qt::NoButton);  // clicks go through to the text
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
    const QRectF bounds(-1, -1, page.width() + kShadowOffset + 2,
                        page.height() * std::max(1, document_->pageCount()) + kShadowOffset + 2);
    if (bounds != bounds_) {
        prepareGeometryChange();
        bounds_ = bounds;
    }
    update();
}

QRectF PageSheets::boundingRect() const
{
    return bounds_;
}

void PageSheets::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (layer_ == Layer::Paper)
        paintPaper(*painter);
    else
        paintGaps(*painter);
}

void PageSheets::paintPaper(QPainter& painter) const
{
    const QSizeF page = document_->pageSize();
    const QRectF paper(0, 0, page.width(), page.height() * std::max(1, document_->pageCount()));
    painter.fillRect(paper.translated(kShadowOffset, kShadowOffset), kShadowColour);
    painter.fillRect(paper, documentBackground(*document_));
}

// The edges are drawn here, over the text, whose root frame paints its background
// across them; the gaps then cut them between the pages.
void PageSheets::paintGaps(QPainter& painter) const
{
    const QSizeF page = document_->pageSize();
    painter.setPen(QPen(kEdgeColour, 0));
    painter.drawRect(
        QRectF(0, 0, page.width(), page.height() * std::max(1, document_->pageCount())));
    const double gap = gapHeight(*document_);
    for (int i = 1; i < document_->pageCount(); ++i) {
        const double y = i * page.height();
        if (gap < 2) {  // no margins to spare: mark the page break only
            painter.setPen(QPen(kEdgeColour, 0, Qt::DashLine));
            painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
            continue;
        }
        const QRectF band(-1, y - gap / 2, page.width() + kShadowOffset + 2, gap);
        painter.fillRect(band, desk_);
        painter.fillRect(QRectF(kShadowOffset, band.top(), page.width(), kShadowOffset),
                         kShadowColour);
        painter.setPen(QPen(kEdgeColour, 0));
        painter.drawLine(QPointF(0, band.top()), QPointF(page.width(), band.top()));
        painter.drawLine(QPointF(0, band.bottom()), QPointF(page.width(), band.bottom()));
    }
}

PageTextItem::PageTextItem(TextControl* owner) : owner_(owner)
{
}

void PageTextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    // Qt outlines a focused text item with a dashed box; on a page that is noise.
    QStyleOptionGraphicsItem plain(*option);
    plain.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected);
    QGraphicsTextItem::paint(painter, &plain, widget);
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
    painter.setPen(textColour(format));
    // After the text, not after the blank Qt appends to the last paragraph's line.
    const double x = line.cursorToX(block.length() - 1);
    const QPointF origin = layout->position() + QPointF(x, line.y() + line.ascent());
    painter.drawText(origin, QString(QChar(0x00B6)));
    painter.restore();
}

// Keys pass the owner's clipboard shortcuts and character-key notification first, and
// what other programs drop is inserted as the owner pastes; whatever may have moved
// the caret or changed the text is reported to the bars afterwards.
bool PageTextItem::sceneEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (owner_->clipboardShortcut(key) || owner_->filterKey(key)) {
            emit owner_->caretChanged();
            return true;
        }
        if (isCommandKey(*key) && !key->text().isEmpty()) {
            // A key held with Ctrl, Alt or Meta that no shortcut took is a command
            // the text does not know, never a character: it still moves the caret
            // (Ctrl+Left) or undoes (Ctrl+Z), but types nothing.
            QKeyEvent command(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                              key->nativeVirtualKey(), key->nativeModifiers(), QString(),
                              key->isAutoRepeat(), key->count());
            command.setAccepted(false);
            const bool handled = QGraphicsTextItem::sceneEvent(&command);
            event->setAccepted(command.isAccepted());
            emit owner_->caretChanged();
            return handled;
        }
        break;
    }
    case QEvent::GraphicsSceneDrop: {
        auto* drop = static_cast<QGraphicsSceneDragDropEvent*>(event);
        // A drag within the text is Qt's own move; a drop from elsewhere is pasted.
        if (drop->source() || !(textInteractionFlags() & Qt::TextEditable))
            break;
        QTextCursor cursor = textCursor();
        cursor.setPosition(document()->documentLayout()->hitTest(drop->pos(), Qt::FuzzyHit));
        setTextCursor(cursor);
        owner_->insertMimeData(drop->mimeData());
        drop->acceptProposedAction();
        emit owner_->caretChanged();
        return true;
    }
    case QEvent::InputMethod: {
        auto* composed = static_cast<QInputMethodEvent*>(event);
        if (composed->commitString().isEmpty())
            break;
        const QString kept = owner_->filterComposedText(composed->commitString());
        if (kept == composed->commitString())
            break;
        QInputMethodEvent filtered(composed->preeditString(), composed->attributes());
        filtered.setCommitString(kept, composed->replacementStart(), composed->replacementLength());
        const bool handled = QGraphicsTextItem::sceneEvent(&filtered);
        owner_->keepCaretLineInView(TextControl::ScrollFrom::Here);
        emit owner_->caretChanged();
        return handled;
    }
    case QEvent::GraphicsSceneMousePress:
    case QEvent::GraphicsSceneMouseMove:
    case QEvent::GraphicsSceneMouseRelease:
    case QEvent::GraphicsSceneMouseDoubleClick:
        break;
    default:
        return QGraphicsTextItem::sceneEvent(event);
    }
    const bool handled = QGraphicsTextItem::sceneEvent(event);
    if (event->type() == QEvent::KeyPress &&
        (textInteractionFlags() & Qt::TextSelectableByKeyboard))
        owner_->keepCaretLineInView(TextControl::ScrollFrom::Here);
    emit owner_->caretChanged();
    return handled;
}

}  // namespace richtext
