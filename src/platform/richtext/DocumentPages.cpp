#include "platform/richtext/DocumentPages.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>

namespace richtext {

double layoutDpi()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}

double twipsToPixels(double twips) { return twips * layoutDpi() / 1440.0; }
double pixelsToTwips(double pixels) { return pixels * 1440.0 / layoutDpi(); }

void applyPageLayout(QTextDocument& document)
{
    const PageSetup p = richtext::pageSetup(document);
    QTextFrameFormat f = document.rootFrame()->frameFormat();
    f.setLeftMargin(twipsToPixels(p.marginLeft));
    f.setRightMargin(twipsToPixels(p.marginRight));
    f.setTopMargin(twipsToPixels(p.marginTop));
    f.setBottomMargin(twipsToPixels(p.marginBottom));
    document.rootFrame()->setFrameFormat(f);
    document.setPageSize(QSizeF(twipsToPixels(p.width), twipsToPixels(p.height)));
}

QColor documentBackground(const QTextDocument& document)
{
    const QBrush brush = document.rootFrame()->frameFormat().background();
    return brush.style() == Qt::NoBrush ? QColor(Qt::white) : brush.color();
}

void setDocumentBackground(QTextDocument& document, const QColor& colour)
{
    QTextFrameFormat f = document.rootFrame()->frameFormat();
    f.setBackground(colour);
    document.rootFrame()->setFrameFormat(f);
}

DocumentPages::DocumentPages(const QTextDocument& document)
    : document_(document.clone()), setup_(richtext::pageSetup(document))
{
    // The snapshot keeps the root frame's page properties; lay it out on pages.
    document_->rootFrame()->setFrameFormat(document.rootFrame()->frameFormat());
    applyPageLayout(*document_);
}

DocumentPages::~DocumentPages() = default;

int DocumentPages::pageCount() const { return std::max(1, document_->pageCount()); }

QSizeF DocumentPages::pageSize(double zoomPercent) const
{
    return document_->pageSize() * (zoomPercent / 100.0);
}

bool DocumentPages::renderPage(QPainter& painter, int page, double zoomPercent) const
{
    if (page < 1 || page > pageCount() || zoomPercent <= 0)
        return false;
    const QSizeF size = document_->pageSize();
    const QRectF pageRect(QPointF(0, (page - 1) * size.height()), size);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(zoomPercent / 100.0, zoomPercent / 100.0);
    painter.fillRect(QRectF(QPointF(0, 0), size), documentBackground(*document_));
    painter.translate(0, -pageRect.top());
    painter.setClipRect(pageRect, Qt::IntersectClip);

    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = pageRect;
    context.palette.setColor(QPalette::Text, Qt::black);
    document_->documentLayout()->draw(&painter, context);
    paintParagraphFrames(painter, *document_, pageRect);
    painter.restore();
    return true;
}

void DocumentPages::printPage(QPainter& painter, const QPrinter& printer, int page) const
{
    // Printer pixels per layout pixel; the page fills the sheet from its corner.
    const double scale = printer.resolution() / layoutDpi();
    renderPage(painter, page, scale * 100.0);
}

bool DocumentPages::print(QPrinter& printer) const { return print(printer, 1, pageCount()); }

bool DocumentPages::print(QPrinter& printer, int firstPage, int lastPage) const
{
    firstPage = std::max(firstPage, 1);
    lastPage = std::min(lastPage, pageCount());
    const QPageSize paper(QSizeF(setup_.width / 1440.0, setup_.height / 1440.0), QPageSize::Inch,
                          QString(), QPageSize::ExactMatch);
    printer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF()));
    printer.setFullPage(true);

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int page = firstPage; page <= lastPage; ++page) {
        if (page > firstPage && !printer.newPage())
            return false;
        printPage(painter, printer, page);
    }
    return painter.end();
}

}  // namespace richtext
