// SPDX-License-Identifier: GPL-3.0-or-later
// Paragraph frames: lines around paragraphs, drawn over the laid-out document. A run
// of adjacent paragraphs with the same connected frame gets one frame; a frame that
// crosses a page break is closed at the bottom of one page's text area and reopened
// at the top of the next.
#include "platform/richtext/DocumentPages.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace richtext {
namespace {

struct FramedRun {
    ParagraphFrame frame;
    double left = 0, right = 0, top = 0, bottom = 0;  // text extent, document pixels
    // How far the frame may reach: halfway to the text above and below, so frames of
    // neighbouring paragraphs never overlap however large their text distance.
    double limitTop = -1e9, limitBottom = 1e9;
    QList<double> tabs;  // x of each tab line
};

// Vertical extent of a block's lines, without its paragraph spacing.
bool lineExtent(const QTextBlock& block, double& top, double& bottom)
{
    const QTextLayout* layout = block.layout();
    if (!layout || layout->lineCount() == 0)
        return false;
    const double y = layout->position().y();
    top = y + layout->lineAt(0).y();
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    bottom = y + last.y() + last.height();
    return true;
}

QList<FramedRun> framedRuns(const QTextDocument& document)
{
    const QTextFrameFormat root = document.rootFrame()->frameFormat();
    const double textLeft = root.leftMargin();
    const double textRight = document.pageSize().width() - root.rightMargin();
    QList<FramedRun> runs;
    bool joinable = false;
    bool runOpen = false;  // the last run may still take the next paragraph
    double previousBottom = -1e9;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const ParagraphFrame frame = paragraphFrame(format);
        double top = 0, bottom = 0;
        if (!lineExtent(block, top, bottom))
            continue;
        const bool framed = (frame.style & kFrameSides) != 0;
        if (framed && joinable && runs.last().frame == frame) {
            runs.last().bottom = bottom;
            previousBottom = bottom;
            continue;
        }
        if (runOpen)
            runs.last().limitBottom = (runs.last().bottom + top) / 2;
        runOpen = false;
        joinable = false;
        if (framed) {
            FramedRun run;
            run.frame = frame;
            run.left = textLeft + format.leftMargin() + std::min(0.0, format.textIndent());
            run.right = textRight - format.rightMargin();
            run.top = top;
            run.bottom = bottom;
            run.limitTop = (previousBottom + top) / 2;
            for (const QTextOption::Tab& tab : format.tabPositions())
                run.tabs.append(textLeft + tab.position);
            runs.append(run);
            runOpen = true;
            joinable = (frame.style & FrameConnected) != 0;
        }
        previousBottom = bottom;
    }
    return runs;
}

void strokeLine(QPainter& painter, QPointF a, QPointF b, QPointF inward,
                const ParagraphFrame& frame)
{
    const double width = std::max(1.0, twipsToDocumentUnits(frame.lineWidth));
    if (!(frame.style & FrameDouble)) {
        painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(a, b);
        return;
    }
    // Two strokes of a third of the width each, with a third between them.
    const double stroke = std::max(1.0, width / 3.0);
    const QPointF step = inward * (width - stroke);
    painter.setPen(QPen(Qt::black, stroke, Qt::SolidLine, Qt::FlatCap));
    painter.drawLine(a - step / 2, b - step / 2);
    painter.drawLine(a + step / 2, b + step / 2);
}

void paintRunSegment(QPainter& painter, const FramedRun& run, double top, double bottom,
                     bool closesTop, bool closesBottom)
{
    const ParagraphFrame& f = run.frame;
    // The line lies outside the text distance, half its width further out.
    const double halfWidth = std::max(1.0, twipsToDocumentUnits(f.lineWidth)) / 2;
    const double out = twipsToDocumentUnits(f.textDistance) + halfWidth;
    const double boxTopLimit = run.limitTop + halfWidth,
                 boxBottomLimit = run.limitBottom - halfWidth;
    const QRectF box(
        QPointF(run.left - out, std::max(top - out, std::min(top, boxTopLimit))),
        QPointF(run.right + out, std::min(bottom + out, std::max(bottom, boxBottomLimit))));
    const double boxTop = closesTop ? box.top() : top;
    const double boxBottom = closesBottom ? box.bottom() : bottom;
    if (f.style & FrameLeft)
        strokeLine(painter, {box.left(), boxTop}, {box.left(), boxBottom}, {1, 0}, f);
    if (f.style & FrameRight)
        strokeLine(painter, {box.right(), boxTop}, {box.right(), boxBottom}, {-1, 0}, f);
    if ((f.style & FrameTop) && closesTop)
        strokeLine(painter, box.topLeft(), box.topRight(), {0, 1}, f);
    if ((f.style & FrameBottom) && closesBottom)
        strokeLine(painter, box.bottomLeft(), box.bottomRight(), {0, -1}, f);
    if (f.style & FrameTabLines)
        for (double tab : run.tabs) {
            // In the gap before the text that the tab stop aligns.
            const double x = tab - out;
            if (x > box.left() && x < box.right())
                strokeLine(painter, {x, boxTop}, {x, boxBottom}, {1, 0}, f);
        }
}

}  // namespace

void paintParagraphFrames(QPainter& painter, const QTextDocument& document, const QRectF& clip)
{
    const QList<FramedRun> runs = framedRuns(document);
    if (runs.isEmpty())
        return;
    const QTextFrameFormat root = document.rootFrame()->frameFormat();
    const double pageHeight = document.pageSize().height();
    const bool paged = pageHeight > 0 && pageHeight < 1e8;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const FramedRun& run : runs) {
        if (run.bottom < clip.top() - pageHeight || run.top > clip.bottom() + pageHeight)
            continue;
        if (!paged) {
            paintRunSegment(painter, run, run.top, run.bottom, true, true);
            continue;
        }
        const int firstPage = int(std::floor(run.top / pageHeight));
        const int lastPage = int(std::floor((run.bottom - 0.5) / pageHeight));
        for (int page = firstPage; page <= lastPage; ++page) {
            const double textTop = page * pageHeight + root.topMargin();
            const double textBottom = (page + 1) * pageHeight - root.bottomMargin();
            const double top = std::max(run.top, textTop);
            const double bottom = std::min(run.bottom, textBottom);
            if (bottom > top)
                paintRunSegment(painter, run, top, bottom, page == firstPage, page == lastPage);
        }
    }
    painter.restore();
}

}  // namespace richtext
