// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/richtext/DocumentPages.h"

#include "platform/winsys/Fonts.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>
#include <QTextFrame>

#include <algorithm>

namespace richtext {

namespace {

// Page set-ups come from files; lay out only sizes a printer could hold (1/2 to 22
// inches a side) with at least half an inch of text between the margins.
PageSetup layoutPageSetup(PageSetup p)
{
    constexpr int kMinPage = 720, kMaxPage = 31680, kMinText = 720;
    // The page sides come first: a span below 720 would make the room for margins negative and
    // give std::clamp an upper bound below its lower one.
    p.width = std::clamp(p.width, kMinPage, kMaxPage);
    p.height = std::clamp(p.height, kMinPage, kMaxPage);
    // The first margin takes what it needs and the second gets the rest. With a width of 12000 and
    // margins of 9000 and 5000, the room is 11280, so they become 9000 and 2280 and leave 720 for
    // text.
    auto margins = [](int& first, int& second, int span) {
        const int room = span - kMinText;
        first = std::clamp(first, 0, room);
        second = std::clamp(second, 0, room - first);
    };
    margins(p.marginLeft, p.marginRight, p.width);
    margins(p.marginTop, p.marginBottom, p.height);
    return p;
}

}  // namespace

// Turns the stored twip values into the margins and page size Qt lays out with; the default 12000
// by 15000 becomes 800 by 1000 units with margins of 96. The stored properties keep their
// unclamped values.
void applyPageLayout(QTextDocument& document)
{
    const PageSetup p = layoutPageSetup(richtext::pageSetup(document));
    QTextFrameFormat f = document.rootFrame()->frameFormat();
    f.setLeftMargin(twipsToDocumentUnits(p.marginLeft));
    f.setRightMargin(twipsToDocumentUnits(p.marginRight));
    f.setTopMargin(twipsToDocumentUnits(p.marginTop));
    f.setBottomMargin(twipsToDocumentUnits(p.marginBottom));
    document.rootFrame()->setFrameFormat(f);
    document.setPageSize(QSizeF(twipsToDocumentUnits(p.width), twipsToDocumentUnits(p.height)));
}

QColor documentBackground(const QTextDocument& document)
{
    const QBrush brush = document.rootFrame()->frameFormat().background();
    return brush.style() == Qt::NoBrush ? QColor(Qt::white) : brush.color();
}

void setDocumentBackground(QTextDocument& document, const QColor& colour)
{
    // The root frame's format also carries the page set-up, so it is copied, altered and written
    // back whole.
    QTextFrameFormat f = document.rootFrame()->frameFormat();
    f.setBackground(colour);
    document.rootFrame()->setFrameFormat(f);
}

// Works on a clone, so later edits to the source do not alter pages being shown or printed.
DocumentPages::DocumentPages(const QTextDocument& document) : document_(document.clone())
{
    winsys::registerDesignFontSubstitutes();
    // The snapshot keeps the root frame's page properties; printed pages never show
    // control characters.
    document_->rootFrame()->setFrameFormat(document.rootFrame()->frameFormat());
    QTextOption option = document.defaultTextOption();
    option.setFlags(
        option.flags() &
        ~(QTextOption::ShowTabsAndSpaces | QTextOption::ShowLineAndParagraphSeparators));
    document_->setDefaultTextOption(option);
    // Must follow the copying of the root frame format, since it reads the page properties from
    // there and overwrites the margins.
    applyPageLayout(*document_);
}

DocumentPages::~DocumentPages() = default;

int DocumentPages::pageCount() const
{
    return std::max(1, document_->pageCount());
}

QSizeF DocumentPages::pageSize(double zoomPercent) const
{
    return document_->pageSize() * (zoomPercent / 100.0);
}

// Pages count from 1 and lie below one another in the layout, so page 3 of a 1000-unit page starts
// at 2000. A bad page number or zoom returns false before the painter is touched.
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
    // The background is filled at the origin, before the translation moves this page's strip of
    // the layout there.
    painter.fillRect(QRectF(QPointF(0, 0), size), documentBackground(*document_));
    painter.translate(0, -pageRect.top());
    // Intersecting keeps a clip the caller has already set, and stops neighbouring pages from
    // showing.
    painter.setClipRect(pageRect, Qt::IntersectClip);

    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = pageRect;
    // Text with no colour of its own is drawn black, whatever the application's palette.
    context.palette.setColor(QPalette::Text, Qt::black);
    document_->documentLayout()->draw(&painter, context);
    paintParagraphFrames(painter, *document_, pageRect);
    painter.restore();
    return true;
}

void DocumentPages::printPage(QPainter& painter, const QPrinter& printer, int page) const
{
    // Printer pixels per document unit; the page fills the sheet from its corner.
    const double scale = printer.resolution() / kDocumentUnitsPerInch;
    renderPage(painter, page, scale * 100.0);
}

void DocumentPages::setUpPrinter(QPrinter& printer) const
{
    // ExactMatch keeps the document's own size instead of a similar standard one. The margins are
    // already part of the layout, so the printer gets none and full-page mode.
    const QPageSize paper(document_->pageSize() / kDocumentUnitsPerInch, QPageSize::Inch, QString(),
                          QPageSize::ExactMatch);
    printer.setPageLayout(QPageLayout(paper, QPageLayout::Portrait, QMarginsF()));
    printer.setFullPage(true);
}

bool DocumentPages::print(QPrinter& printer) const
{
    return print(printer, 1, pageCount());
}

bool DocumentPages::print(QPrinter& printer, int firstPage, int lastPage) const
{
    firstPage = std::max(firstPage, 1);
    lastPage = std::min(lastPage, pageCount());
    // The paper has to be set before begin(), which opens the first page.
    setUpPrinter(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    for (int page = firstPage; page <= lastPage; ++page) {
        // begin() has already supplied the first sheet, so a new one is asked for only between
        // pages, and no blank sheet follows the last.
        if (page > firstPage && !printer.newPage())
            return false;
        printPage(painter, printer, page);
    }
    return painter.end();
}

}  // namespace richtext
